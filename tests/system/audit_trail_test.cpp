// The real vornaserver's audit trail at Debug 0: every alert accepted and every
// directory change is an event naming who (user and address) and, for an alert, its
// MessageID, as fields an admin can filter on.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/message_forms.hpp"
#include "common/protocol_tags.hpp"
#include "tests/support/event_fields.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/manager_peer.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// The event-log lines of event `id`, once there are `count` of them (or ten seconds).
std::vector<std::vector<std::string>> WaitForEvents(const std::filesystem::path& log,
                                                    const std::string& id, std::size_t count) {
    // The whole log is read again on every poll. If the count is never reached, the last read is
    // returned anyway, so callers check the size themselves.
    std::vector<std::vector<std::string>> events;
    Eventually(
        [&] {
            events = EventsWithId(log, id);
            return events.size() >= count;
        },
        10s, 20ms);
    return events;
}

// Fields from index 5 onward are the event's extra KEY=value fields. Index 2 holds the severity
// and index 4 the text. An event with fewer than five fields would put begin()+5 past the end.
std::vector<std::string> Extra(const std::vector<std::string>& event) {
    return {event.begin() + 5, event.end()};
}

// An ASSERT inside a void helper returns only from the helper, so the test itself keeps running
// after a failed logon.
void LogOn(TestPeer& peer, std::string_view identity) {
    ASSERT_NE(LogOnAsManager(peer, "secret", identity).find("<AUTH>APPROVED</AUTH>"),
              std::string::npos);
}

TEST(AuditTrailTest, AlertsAndDirectoryChangesNameWhoAndWhich) {
    TempDir dir;
    ForegroundServer server(dir.Path());

    // The workstation only greets. It still counts as a connection that the broadcast reaches.
    TestPeer workstation(server.Port(), "127.0.0.1");
    workstation.Send(protocol::kGreeting);
    // "Welcome!" is exactly 8 bytes.
    ASSERT_EQ(workstation.ReceiveExactly(8, 5s), "Welcome!");

    TestPeer console(server.Port(), "127.0.0.1");
    LogOn(console, protocol::kClientIdentityLine);
    protocol::AlertRequest request;
    // These zones match no connection, so the first alert reaches none.
    request.zones = "Floor 2;Lab";
    request.message = "Fire drill at ten.";
    request.level = 3;
    request.sound = 3;
    request.timer = "60";
    const auto alert = protocol::BuildBroadcastRequest(request);
    ASSERT_TRUE(alert);
    console.Send(*alert);
    console.Send(
        "<VORNA><DATA><DELETE><CANNED><CANNEDNAME>Old drill</CANNEDNAME></CANNED>"
        "</DELETE></DATA></VORNA>");

    TestPeer sender(server.Port(), "127.0.0.1");
    LogOn(sender, protocol::kInitiatorIdentityLine);
    protocol::AlertRequest from_sender;
    from_sender.message = "Leave now.";
    from_sender.level = 5;
    from_sender.sound = 5;
    from_sender.timer = "120";
    sender.Send(*protocol::BuildSenderRequest(from_sender));
    // Waits until the alert text arrives, then takes the last MessageID in what was received.
    const std::string received = workstation.Receive(10s, "Leave now.");
    const std::size_t id_at = received.rfind("<MessageID>");
    ASSERT_NE(id_at, std::string::npos) << received;
    // Skips the 11 characters of "<MessageID>" and takes the next 19 as the ID.
    const std::string sender_id = received.substr(id_at + 11, 19);

    // Everyone: the workstation, the console and the sender's own connection.
    const auto alerts = WaitForEvents(server.EventLogPath(), "20", 2);
    // One event 20 for each accepted alert. The console's alert was sent first, so it comes first.
    ASSERT_EQ(alerts.size(), 2u);
    // The zones named nobody: the alert went to no connection, and says so.
    EXPECT_NE(alerts[0][4].find("from user [admin] at [127.0.0.1]: broadcast, level 3, to zones "
                                "[Floor 2;Lab]; sent to 0 connections.\\nMessage: Fire drill at "
                                "ten."),
              std::string::npos)
        << alerts[0][4];
    EXPECT_EQ(alerts[0][2], "information");
    EXPECT_EQ(Extra(alerts[0]).at(0), "VORNA_USER=admin");
    EXPECT_EQ(Extra(alerts[0]).at(1), "VORNA_PEER_ADDRESS=127.0.0.1");
    // The test does not know the first alert's ID, so only the field's prefix is checked.
    // alerts[0][7] is this same field.
    EXPECT_TRUE(Extra(alerts[0]).at(2).starts_with("VORNA_MESSAGE_ID=")) << alerts[0][7];

    // The event text must name the same ID that the workstation received.
    EXPECT_NE(alerts[1][4].find("VORNA alert " + sender_id +
                                " accepted from user [admin] at [127.0.0.1]: broadcast, level 5, "
                                "to everyone; sent to 3 connections.\\nMessage: Leave now."),
              std::string::npos)
        << alerts[1][4];
    EXPECT_EQ(Extra(alerts[1]),
              (std::vector<std::string>{"VORNA_USER=admin", "VORNA_PEER_ADDRESS=127.0.0.1",
                                        "VORNA_MESSAGE_ID=" + sender_id}));

    // Event 21 is the directory change caused by the canned-message delete.
    const auto changes = WaitForEvents(server.EventLogPath(), "21", 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0][4],
              "VORNA directory changed by user [admin] at [127.0.0.1]: deleted canned message "
              "[Old drill].");
    // A directory change carries the user and the address but no message ID.
    EXPECT_EQ(Extra(changes[0]),
              (std::vector<std::string>{"VORNA_USER=admin", "VORNA_PEER_ADDRESS=127.0.0.1"}));
}

}  // namespace
}  // namespace vorna::test
