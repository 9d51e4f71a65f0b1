// The further servers of a cluster in the client settings, in the store and in the
// public copy the console reads; and the connection moving along the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "client/connection/client_settings.hpp"
#include "client/connection/published_settings.hpp"
#include "client/connection/server_connection.hpp"
#include "common/protocol_tags.hpp"
#include "tests/client/loopback_listener.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::client {
namespace {

using namespace std::chrono_literals;

// Tests the list of further servers: how the client settings store reads numbered
// ServerNameN/ServerPortN entries, how it survives FormatPublishedSettings followed by
// ParsePublishedSettings, how published text is turned into more_servers, and how a
// ServerConnection whose first server refuses moves on to the next entry. Pairs flattens a
// ServerAddress list into name/port pairs, so EXPECT_EQ can compare whole lists and print them
// when they differ.
std::vector<std::pair<std::string, int>> Pairs(const std::vector<ServerAddress>& list) {
    std::vector<std::pair<std::string, int>> pairs;
    for (const auto& address : list) {
        pairs.emplace_back(address.name, address.port);
    }
    return pairs;
}

TEST(ServerList, StoredListEndsAtTheFirstMissingName) {
    test::TempDir dir;
    auto store = platform::RegistryStore::Open(dir.Path() / "store.db");
    auto key = *store->OpenKey(platform::kClientKey);
    // Number 1 never shows up in more_servers: the expected list starts at b.example, number 2.
    key.Write("ServerName1", "a.example");
    key.Write("ServerName2", "b.example");
    key.Write("ServerPort2", "15203");
    key.Write("ServerName3", "c.example");  // no port: the clients' default
    // Number 4 is absent, so the list stops after c.example and number 5 is never taken.
    key.Write("ServerName5", "after.a.gap");
    test::RecordingNotifier notifier;
    std::ostringstream trace;
    const ClientSettings settings =
        ClientSettingsStore(*store, notifier, trace).LoadClientSettings();
    // b.example keeps its stored port 15203; c.example has no ServerPort3, so it gets
    // kDefaultClientPort.
    EXPECT_EQ(Pairs(settings.more_servers),
              (std::vector<std::pair<std::string, int>>{
                  {"b.example", 15203}, {"c.example", protocol::kDefaultClientPort}}));

    // The console reads the same list from the public copy.
    const auto parsed = ParsePublishedSettings(FormatPublishedSettings(settings));
    ASSERT_TRUE(parsed);
    // The round trip must give back the same names and ports, in the same order.
    EXPECT_EQ(Pairs(parsed->more_servers), Pairs(settings.more_servers));
}

TEST(ServerList, PublishedCopyTakesOnlyNumberedServersInRange) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, int>> servers;
    };
    // Each case parses; only the server list is checked. The text order of name and port does not
    // matter, a port alone makes no entry, and bad or gapped numbers give fewer or no entries.
    const std::vector<Case> cases = {
        {"in order",
         "GUID=g\nServerName2=b\nServerPort2=2\nServerName3=c\nServerPort3=3\n",
         {{"b", 2}, {"c", 3}}},
        {"port before name", "GUID=g\nServerPort2=7\nServerName2=b\n", {{"b", 7}}},
        {"gap ends the list",
         "GUID=g\nServerName2=b\nServerName4=d\n",
         {{"b", protocol::kDefaultClientPort}}},
        {"number out of range", "GUID=g\nServerName17=q\nServerName1000000=x\nServerName0=z\n", {}},
        {"not a number", "GUID=g\nServerName2x=b\nServerName-2=c\n", {}},
        {"port without a name", "GUID=g\nServerPort2=9\n", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = ParsePublishedSettings(c.text);
        // The case label is printed with any failure, so the failing case can be told apart.
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(Pairs(parsed->more_servers), c.servers) << c.what;
    }
}

TEST(ServerList, ConnectionMovesToTheNextServerWhenOneRefuses) {
    // A port nobody listens on: a listener closed again.
    std::uint16_t refused = 0;
    {
        test::LoopbackListener gone;
        // The listener closes at the end of this block, which leaves its port with nobody
        // listening.
        refused = gone.Port();
    }
    test::LoopbackListener next;
    test::RecordingNotifier notifier;
    std::ostringstream trace_text;
    TraceOutput trace(trace_text);
    ConnectionOptions options;
    options.server_name = "127.0.0.1";
    options.server_port = refused;
    options.more_servers = {{.name = "127.0.0.1", .port = next.Port()}};
    // A short retry wait keeps the move to the next server well inside the 10 s accept window.
    options.retry_wait = 50ms;
    // The lambda makes the greeting sent after connecting; the next server must get it with its
    // GUID.
    ServerConnection connection(
        options, [] { return std::string("<VORNA><GUID>g</GUID></VORNA>\r\n"); }, {}, nullptr,
        notifier, trace);
    connection.Start();
    const int fd = next.Accept(10s);
    ASSERT_GE(fd, 0);
    // ReceiveUntil reads until the closing tag and line break, waiting at most 5 s.
    EXPECT_NE(test::ReceiveUntil(fd, "</VORNA>\r\n", 5s).find("<GUID>g</GUID>"), std::string::npos);
    close(fd);
    connection.Stop();
}

}  // namespace
}  // namespace vorna::client
