// The directory behind the real listener and dispatcher, over loopback sockets: only
// approved managers change it, the logon stream arrives whole, and the dispatcher's
// order of steps holds for blocks that carry several requests.
#include "common/protocol_tags.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatcher.hpp"
#include "server/core/listener.hpp"
#include "tests/server/directory_fixture.hpp"
#include "tests/server/loop_thread.hpp"
#include "tests/server/peer_messages.hpp"
#include "tests/support/test_peer.hpp"

#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
namespace proto = vorna::protocol;

const std::string kZoneUpdate =
    "<VORNA><DATA><UPDATE><ZONE><ZONENAME>North</ZONENAME><ZONEDESCRIPTION>Floor "
    "2</ZONEDESCRIPTION><ZONEMEMBERS>" +
    kAgentGuid + ":PC1</ZONEMEMBERS></ZONE></UPDATE></DATA></VORNA>";
const std::string kEmptyStream =
    "<VORNA><DATA><SUBNETZONE><SUBNETCOUNT>0</SUBNETCOUNT></SUBNETZONE></DATA></VORNA>"
    "<VORNA><DATA><CANNEDINFO><CANNEDCOUNT>0</CANNEDCOUNT></CANNEDINFO></DATA></VORNA>"
    "<VORNA><MODE>DATASTREAM</MODE></VORNA>"
    "<VORNA><DATA><ZONECOUNT>0</ZONECOUNT></DATA></VORNA>"
    "<VORNA><MODE>DATASTREAM</MODE></VORNA>"
    "<VORNA><DATA><CLIENTCOUNT>0</CLIENTCOUNT></DATA></VORNA>";
constexpr std::string_view kStreamEnd = "</CLIENTCOUNT></DATA></VORNA>";

struct CountingAlerts : server::AlertService {
    void NoteAcknowledgement(const server::SocketInformation&, std::string_view) override {}
    void BroadcastAlert(const server::SocketInformation&, std::string_view) override { ++count; }
    std::atomic<int> count{0};
};

// The server core with the real directory, its loop on a thread of its own.
class DirectoryGate : public DirectoryFixture {
  protected:
    void SetUp() override {
        listener.SetBlockHandler([this](server::SocketInformation& c, std::string_view block) {
            dispatcher.DispatchServerBlock(c, block);
        });
        ASSERT_FALSE(listener.Start());
        loop.Start();
    }

    void TearDown() override {
        loop.Stop([this] { listener.Stop(); });
        workers.join();
    }

    // Runs f on the loop once everything received before has been dispatched.
    template <typename F>
    auto OnLoop(F f) {
        return loop.OnLoop(std::move(f));
    }

    // Sends the greeting and waits for its answer: whatever was sent before has been
    // handled by then. Returns everything that arrived.
    std::string Settle(TestPeer& peer) {
        peer.Send(proto::kGreeting);
        std::string got = peer.Receive(2s, proto::kWelcome);
        OnLoop([] { return 0; });
        return got;
    }

    std::string LogOn(TestPeer& peer, std::string_view until = kStreamEnd) {
        peer.Send(kAuthOk);
        return peer.Receive(2s, until);
    }

    asio::io_context serving_io;
    asio::thread_pool workers{1};
    server::ConnectionTable table;
    std::ostringstream core_trace_out;
    server::Trace core_trace{99, core_trace_out};
    server::Directory served{serving_io, *store, notifier, core_trace, {.stream_chunk = 100}};
    CountingAlerts alerts;
    server::Listener listener{serving_io, table, core_trace, {.port = 0}};
    server::LogonQueue logons{serving_io, core_trace};
    server::Dispatcher dispatcher{
        serving_io,
        logons,
        table,
        core_trace,
        served,
        alerts,
        [](const std::string& user, const std::string& password, const std::string&) {
            return user == "admin" && password == "secret";
        },
        {}};
    LoopThread loop{serving_io};
};

TEST_F(DirectoryGate, UnapprovedCommandsChangeNothing) {
    PutZone("Keep", "", {kAgentGuid});
    Put(server::kClientsKey, kAgentGuid, {{"ComputerName", "PC1"}});
    TestPeer stranger(listener.Port());
    const std::string commands[] = {
        kZoneUpdate,
        "<VORNA><DATA><DELETE><ZONE><ZONENAME>Keep</ZONENAME></ZONE></DELETE></DATA></VORNA>",
        "<VORNA><DATA><DELETE><GUID>" + kAgentGuid + "</GUID></DELETE></DATA></VORNA>",
        "<VORNA><DATA><UPDATE><CANNED><CANNEDNAME>Fire</CANNEDNAME><CANNEDMESSAGE>x</"
        "CANNEDMESSAGE></CANNED></UPDATE></DATA></VORNA>",
    };
    for (const auto& command : commands) {
        stranger.Send(command);
        EXPECT_EQ(Settle(stranger), "Welcome!") << "nothing streamed back: " << command;
    }
    // A console that was declined cannot send one afterwards either.
    TestPeer declined(listener.Port());
    declined.Send("<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>no</PASSWORD></AUTH></VORNA>");
    EXPECT_TRUE(declined.WaitClosed(2s));

    OnLoop([] { return 0; });
    EXPECT_EQ(Zones(), (ZoneList{{"Keep", {kAgentGuid}}}));
    EXPECT_EQ(Names(server::kClientsKey), (std::vector<std::string>{kAgentGuid}));
    EXPECT_TRUE(Names(server::kMessagesKey).empty());
}

TEST_F(DirectoryGate, ApprovedManagerGetsTheWholeStreamAndChangesTheDirectory) {
    TestPeer manager(listener.Port());
    EXPECT_EQ(LogOn(manager), std::string(proto::kAuthApproved) +
                                  "<VORNA><STATUS>Clients Connected: 1</STATUS></VORNA>" +
                                  kEmptyStream);
    manager.Send(kZoneUpdate);
    const std::string answer = manager.Receive(2s, "</CANNEDINFO></DATA></VORNA>");
    EXPECT_EQ(answer.find("<VORNA><MODE>DATASTREAM</MODE></VORNA><VORNA><DATA><ZONECOUNT>1"), 0u)
        << answer;
    EXPECT_NE(answer.find("<ZONENAME>North</ZONENAME>"), std::string::npos);
    EXPECT_EQ(OnLoop([this] { return Zones(); }), (ZoneList{{"North", {kAgentGuid}}}));
}

TEST_F(DirectoryGate, DeleteWithEndMarkerRunsTheCommandAndNoBroadcast) {
    PutZone("North", "", {});
    TestPeer manager(listener.Port());
    LogOn(manager);
    manager.Send(
        "<VORNA><DATA><DELETE><ZONE><ZONENAME>North</ZONENAME></ZONE></DELETE></DATA></VORNA>"
        "#EndOfLine.");
    EXPECT_EQ(manager.Receive(2s, "</ZONECOUNT></DATA></VORNA>"),
              "<VORNA><MODE>DATASTREAM</MODE></VORNA>"
              "<VORNA><DATA><ZONECOUNT>0</ZONECOUNT></DATA></VORNA>");
    Settle(manager);
    EXPECT_EQ(alerts.count.load(), 0);
    EXPECT_TRUE(OnLoop([this] { return Zones(); }).empty());
}

TEST_F(DirectoryGate, UpdateAndAuthInOneBlockRunUpdateFirst) {
    TestPeer manager(listener.Port());
    LogOn(manager);
    manager.Send(kZoneUpdate + kAuthOk);
    const std::string got = manager.Receive(2s, kStreamEnd);
    const auto update_stream = got.find("<ZONENAME>North</ZONENAME>");
    const auto approved = got.find(proto::kAuthApproved);
    ASSERT_NE(update_stream, std::string::npos) << got;
    ASSERT_NE(approved, std::string::npos) << got;
    EXPECT_LT(update_stream, approved);
    // The logon stream after the answer carries the new zone too.
    EXPECT_NE(got.find("<ZONENAME>North</ZONENAME>", approved), std::string::npos);
}

TEST_F(DirectoryGate, RegistrationIsStoredAndStreamedToManagers) {
    TestPeer client(listener.Port());
    client.Send(std::string(proto::kGreeting) + std::string(proto::kClientIdentityLine) +
                kRegistration);
    EXPECT_EQ(client.Receive(2s, proto::kWelcome), "Welcome!");
    OnLoop([] { return 0; });
    TestPeer manager(listener.Port());
    const std::string stream = LogOn(manager, "</CLIENT></DATA></VORNA>");
    EXPECT_NE(stream.find("<VORNA><DATA><CLIENTCOUNT>1</CLIENTCOUNT></DATA></VORNA>"
                          "<VORNA><DATA><CLIENT>" +
                          kAgentGuid + ":PC1:2.9:"),
              std::string::npos)
        << stream;
    EXPECT_EQ(OnLoop([this] { return Read(server::kClientsKey, kAgentGuid, "LastUsername"); }),
              "ann");
}

// Another process holding the store's write lock (an import, the configurator) does
// not stall the server: greetings are answered at once while clients register, and
// every registration is stored once the lock is gone.
TEST_F(DirectoryGate, LockedStoreHoldsUpNobodyAndLosesNoRecord) {
    constexpr int kClients = 12;
    auto other = platform::RegistryStore::Open(store->Path());
    std::vector<std::string> guids;
    {
        platform::RegistryStore::Transaction held(*other);
        ASSERT_TRUE(other->OpenKey(platform::kServerKey)->Write("Holding", "the lock"));
        std::vector<std::unique_ptr<TestPeer>> clients;
        for (int i = 0; i < kClients; ++i) {
            char guid[33];
            std::snprintf(guid, sizeof guid, "%032d", i);
            guids.push_back(guid);
            std::string registration = kRegistration;
            registration.replace(registration.find(kAgentGuid), kAgentGuid.size(), guid);
            clients.push_back(std::make_unique<TestPeer>(listener.Port()));
            const auto start = std::chrono::steady_clock::now();
            clients.back()->Send(std::string(proto::kGreeting) +
                                 std::string(proto::kClientIdentityLine) + registration);
            EXPECT_EQ(clients.back()->Receive(2s, proto::kWelcome), "Welcome!");
            // A correctness bound, far from the seconds a wait for the lock would take.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << i;
        }
        EXPECT_GT(OnLoop([this] { return served.PendingClientRecords(); }), 0u);
        ASSERT_TRUE(held.Commit());
    }
    EXPECT_TRUE(served.CommitClientRecords());
    EXPECT_EQ(Names(server::kClientsKey), guids);
    EXPECT_EQ(Read(server::kClientsKey, guids.back(), "ComputerName"), "PC1");
}

// A long client list goes out a part per loop turn at most: other work is served in
// between, and a newer list replaces what is left of an earlier one.
TEST_F(DirectoryGate, LongClientListGoesOutInTurnsAndWhole) {
    const std::vector<std::string> lines = PutClients(1000);
    const std::string last_line = lines.back();
    // Every line once, in order, right after the count.
    const auto expect_list = [&](const std::string& got, std::size_t from) {
        const std::string count = "<VORNA><DATA><CLIENTCOUNT>1000</CLIENTCOUNT></DATA></VORNA>";
        std::size_t at = got.find(count, from);
        ASSERT_NE(at, std::string::npos);
        at += count.size();
        for (const auto& line : lines) {
            ASSERT_EQ(got.compare(at, line.size(), line), 0) << line;
            at += line.size();
        }
    };

    TestPeer manager(listener.Port());
    const std::string logon = LogOn(manager, last_line);
    expect_list(logon, 0);

    // Two lists at once and a message queued meanwhile: the first list stops after its
    // first chunk, the message goes out before the second list ends.
    OnLoop([this] {
        auto& connection = table.At(0);
        served.StreamDirectory(connection);
        served.StreamDirectory(connection);
        asio::post(serving_io, [&connection] { connection.Send("<MARK>"); });
        return 0;
    });
    const std::string again = manager.Receive(5s, last_line);
    const std::size_t second_count = again.find("<CLIENTCOUNT>", again.find("<CLIENTCOUNT>") + 1);
    ASSERT_NE(second_count, std::string::npos);
    std::size_t first_lines = 0;
    for (std::size_t at = again.find("<CLIENT>"); at < second_count;
         at = again.find("<CLIENT>", at + 1)) {
        ++first_lines;
    }
    EXPECT_EQ(first_lines, 100u);
    const std::size_t mark = again.find("<MARK>");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_LT(mark, again.find(last_line));
    std::string without_mark = again;
    without_mark.erase(mark, 6);
    expect_list(without_mark, second_count - 50);
}

}  // namespace
}  // namespace vorna::test
