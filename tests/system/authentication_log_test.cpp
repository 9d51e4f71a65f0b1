// The real vornaserver's record of logons: a declined one is a warning event carrying
// the peer's address as a field of its own, an approved one stays information, the
// event's text is the message table's; and its traces carry the time.
#include <gtest/gtest.h>

#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/event_messages.hpp"
#include "common/protocol_tags.hpp"
#include "platform/eventlog.hpp"
#include "server/core/manager_authenticator.hpp"
#include "tests/support/event_fields.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/manager_peer.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// The text field an event-log line holds for event 9 with these strings.
std::string ExpectedText(const std::vector<std::string>& strings) {
    std::string text;
    const EventWriter writer(platform::EventLog("s",
                                                [&text](std::span<const std::string> fields) {
                                                    text = fields.front().substr(8);  // MESSAGE=
                                                }),
                             ServerEventMessages());
    writer.WriteEvent(server_event::kAuthentication, strings);
    const std::string line =
        platform::FormatEventLine("s", platform::EventType::Information, 9, text);
    return EventFields(line).at(4);
}

// Greets, identifies as a manager console and sends the credentials; the answer.
std::string LogOn(std::uint16_t port, const std::string& from, const std::string& password) {
    TestPeer peer(port, "127.0.0.1", from);
    return LogOnAsManager(peer, password);
}

TEST(AuthenticationLogTest, DeclinedLogonIsAWarningWithThePeerAddress) {
    TempDir dir;
    ForegroundServer server(dir.Path());
    ASSERT_NE(LogOn(server.Port(), "127.0.0.1", "secret").find("<AUTH>APPROVED</AUTH>"),
              std::string::npos);
    ASSERT_NE(LogOn(server.Port(), "127.0.0.7", "wrong").find("<AUTH>DECLINED</AUTH>"),
              std::string::npos);

    // The record is written before the answer goes out: both are in the file now.
    const auto events = EventsWithId(server.EventLogPath(), "9");
    ASSERT_EQ(events.size(), 2u);

    const auto& approved = events[0];
    EXPECT_EQ(approved[2], "information");
    EXPECT_EQ(approved[4], ExpectedText({"admin", "N/A", "N/A", "Success",
                                         std::string(server::kLocalSuccessDescription)}));
    EXPECT_EQ(std::vector<std::string>(approved.begin() + 5, approved.end()),
              (std::vector<std::string>{"VORNA_USER=admin", "VORNA_PEER_ADDRESS=127.0.0.1"}));

    const auto& declined = events[1];
    EXPECT_EQ(declined[2], "warning");
    EXPECT_EQ(declined[4], ExpectedText({"admin", "N/A", "N/A", "LOGON FAILURE",
                                         std::string(server::kDomainDisabledDescription)}));
    EXPECT_EQ(std::vector<std::string>(declined.begin() + 5, declined.end()),
              (std::vector<std::string>{"VORNA_USER=admin", "VORNA_PEER_ADDRESS=127.0.0.7"}));

    // The traces of the same logons, each line stamped with the local time.
    const std::string stamp = R"(\n\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2} )";
    const std::string output = server.Process().Output();
    for (const char* trace :
         {"Logon local successful!\n", "Sending approved message...\n",
          "Domain authentication is disabled.\n", "Sending declined message...\n"}) {
        EXPECT_TRUE(std::regex_search(
            output, std::regex(stamp + std::regex_replace(trace, std::regex(R"(\.)"), R"(\.)"))))
            << trace << output;
    }
}

}  // namespace
}  // namespace vorna::test
