// The directory stream byte for byte: every message form, the list orders, the counts,
// the canned-text and client-line rules, and the message size bound.
#include "server/directory/directory_stream.hpp"
#include "tests/server/directory_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace vorna::test {
namespace {

using server::kClientsKey;
using server::kMessagesKey;
using server::kStreamMessageMax;
using server::kSubnetsKey;

using DirectoryStream = DirectoryFixture;

// Streaming an empty store still sends every list, in this order: subnet zones, canned texts, then
// zones and clients, each of the last two after its own mode message.
TEST_F(DirectoryStream, EmptyDirectorySendsEveryListWithCountZero) {
    EXPECT_EQ(
        StreamAll(),
        (Messages{
            "<VORNA><DATA><SUBNETZONE><SUBNETCOUNT>0</SUBNETCOUNT></SUBNETZONE></DATA></VORNA>",
            "<VORNA><DATA><CANNEDINFO><CANNEDCOUNT>0</CANNEDCOUNT></CANNEDINFO></DATA></VORNA>",
            kMode,
            "<VORNA><DATA><ZONECOUNT>0</ZONECOUNT></DATA></VORNA>",
            kMode,
            "<VORNA><DATA><CLIENTCOUNT>0</CLIENTCOUNT></DATA></VORNA>",
        }));
    // Streaming only reads the store, so the notifier must record no notice.
    EXPECT_EQ(notifier.Count(), 0u);
}

// The zones are stored out of order and with members created in reverse (bbbb before aaaa), so the
// expected output checks the sorting rather than the insertion order.
TEST_F(DirectoryStream, ZonesInNameOrderWithMembersJoinedBySemicolons) {
    PutZone("North", "Second floor", {"bbbb", "aaaa"});
    PutZone("empty", "Nobody yet", {});
    PutZone("Solo", "", {"cccc"});
    // The expected order empty, North, Solo ignores case; a plain byte order would put "empty"
    // last. The zone with no members still gets an empty ZONEMEMBERS element.
    EXPECT_EQ(Collect(server::StreamZones),
              (Messages{
                  kMode,
                  "<VORNA><DATA><ZONECOUNT>3</ZONECOUNT></DATA></VORNA>",
                  "<VORNA><DATA><ZONE><ZONENAME>empty</ZONENAME><ZONEDESCRIPTION>Nobody "
                  "yet</ZONEDESCRIPTION><ZONEMEMBERS></ZONEMEMBERS></ZONE></DATA></VORNA>",
                  "<VORNA><DATA><ZONE><ZONENAME>North</ZONENAME><ZONEDESCRIPTION>Second "
                  "floor</ZONEDESCRIPTION><ZONEMEMBERS>aaaa;bbbb</ZONEMEMBERS></ZONE></DATA></"
                  "VORNA>",
                  "<VORNA><DATA><ZONE><ZONENAME>Solo</ZONENAME><ZONEDESCRIPTION></"
                  "ZONEDESCRIPTION><ZONEMEMBERS>cccc</ZONEMEMBERS></ZONE></DATA></VORNA>",
              }));
}

TEST_F(DirectoryStream, SubnetZonesWithMissingValuesSentEmpty) {
    Put(kSubnetsKey, "Lab",
        {{"ZoneDescription", "Labs"}, {"Network", "10.1.0.0"}, {"Netmask", "255.255.0.0"}});
    // A subnet zone with no values at all must still be counted and sent, with every field present
    // but empty.
    Put(kSubnetsKey, "Bare", {});
    EXPECT_EQ(
        Collect(server::StreamSubnetZones),
        (Messages{
            "<VORNA><DATA><SUBNETZONE><SUBNETCOUNT>2</SUBNETCOUNT></SUBNETZONE></DATA></VORNA>",
            "<VORNA><DATA><SUBNETZONE><ZONENAME>Bare</ZONENAME><ZONEDESCRIPTION></"
            "ZONEDESCRIPTION><NETWORK></NETWORK><NETMASK></NETMASK></SUBNETZONE></DATA></"
            "VORNA>",
            "<VORNA><DATA><SUBNETZONE><ZONENAME>Lab</ZONENAME><ZONEDESCRIPTION>Labs</"
            "ZONEDESCRIPTION><NETWORK>10.1.0.0</NETWORK><NETMASK>255.255.0.0</NETMASK></"
            "SUBNETZONE></DATA></VORNA>",
        }));
}

// Canned texts go out as one message holding the whole list, unlike zones and clients, which take
// one message per record.
TEST_F(DirectoryStream, CannedTextsUnderTwoCharactersGoEmpty) {
    Put(kMessagesKey, "A one", {{"MessageText", "x"}});
    Put(kMessagesKey, "B two", {{"MessageText", "ok"}});
    Put(kMessagesKey, "C none", {});
    // Line breaks in a text pass through unchanged; only texts of fewer than two characters are
    // blanked ("x" goes empty, "ok" stays), as is a missing text.
    Put(kMessagesKey, "D lines", {{"MessageText", "Leave now.\r\nUse the stairs.\n"}});
    EXPECT_EQ(Collect(server::StreamCannedMessages),
              (Messages{"<VORNA><DATA><CANNEDINFO><CANNEDCOUNT>4</CANNEDCOUNT>"
                        "<CANNED><CANNEDNAME>A one</CANNEDNAME><CANNEDTEXT></CANNEDTEXT></CANNED>"
                        "<CANNED><CANNEDNAME>B two</CANNEDNAME><CANNEDTEXT>ok</CANNEDTEXT></CANNED>"
                        "<CANNED><CANNEDNAME>C none</CANNEDNAME><CANNEDTEXT></CANNEDTEXT></CANNED>"
                        "<CANNED><CANNEDNAME>D lines</CANNEDNAME><CANNEDTEXT>Leave now.\r\nUse "
                        "the stairs.\n</CANNEDTEXT></CANNED>"
                        "</CANNEDINFO></DATA></VORNA>"}));
}

// Each case stores a client's values and gives the line the stream must build, with fields in the
// order GUID, name, version, last contact, user.
TEST_F(DirectoryStream, ClientLines) {
    struct Case {
        const char* guid;
        Values values;
        const char* line;  // between <CLIENT> and </CLIENT>
    };
    // The "GUID" value stored for a2 does not appear in place of the key name, and a1 shows that
    // trailing fields with no value leave no trailing colons.
    const Case cases[] = {
        {"a1", {{"ComputerName", "PC1"}}, "a1:PC1"},
        {"a2",
         {{"GUID", "a2"},
          {"ComputerName", "PC2"},
          {"ClientVersion", "2.9"},
          {"LastUsername", "ann"},
          {"LastContact", "20240131235959"}},
         "a2:PC2:2.9:20240131235959:ann"},
        // A stored empty version still holds its place, so the stamp stays in its field.
        {"a3",
         {{"ComputerName", "PC3"}, {"ClientVersion", ""}, {"LastContact", "20240101000000"}},
         "a3:PC3::20240101000000"},
        {"a4", {}, "a4:"},
        // No field may hold ":" (the console splits on it) nor "<" (it would end the record).
        {"a5",
         {{"ComputerName", "PC5:evil"}, {"LastUsername", "bob</CLIENT><CLIENT>x:y"}},
         "a5:PC5:bob"},
        // Longer values are cut to what the stream reads of them.
        {"a6",
         {{"ComputerName", std::string(1100, 'c')}, {"ClientVersion", "2.9.0.12345"}},
         nullptr},
    };
    // The GUIDs a1 to a6 sort in case order, so the expected lines can be built in the same order
    // below.
    for (const auto& c : cases) {
        Put(kClientsKey, c.guid, c.values);
    }
    // The count covers all six clients, including a4 with no values and a5 with cut fields.
    Messages expected{kMode, "<VORNA><DATA><CLIENTCOUNT>6</CLIENTCOUNT></DATA></VORNA>"};
    for (const auto& c : cases) {
        const std::string line = c.line ? c.line : "a6:" + std::string(1023, 'c') + ":2.9.0.123";
        expected.push_back("<VORNA><DATA><CLIENT>" + line + "</CLIENT></DATA></VORNA>");
    }
    EXPECT_EQ(Collect(server::StreamClients), expected);
}

// The client list is background work: while the manager does not read, no more than
// the drain mark and one part wait in its queue; once it reads, the rest follows, every
// line once and in order.
TEST_F(DirectoryStream, ClientListWaitsForTheManagerToRead) {
    const std::vector<std::string> lines = PutClients(3000);
    // Each part is 20 client lines, and the drain mark is 8192 queued bytes.
    constexpr std::size_t kChunk = 20, kMark = 8192;
    server::Directory paced(io, *store, notifier, trace,
                            {.stream_chunk = kChunk, .stream_mark = kMark});

    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    // Small kernel buffers (the accepted socket inherits the listener's), so the
    // server's own queue is what holds the backlog.
    acceptor.set_option(asio::socket_base::send_buffer_size(4096));
    asio::ip::tcp::socket manager(io);
    // The socket is opened before connecting so that the small receive buffer is set before the
    // connection exists.
    manager.open(asio::ip::tcp::v4());
    manager.set_option(asio::socket_base::receive_buffer_size(4096));
    manager.connect(acceptor.local_endpoint());
    // Non-blocking, read_some returns zero with an error instead of waiting when nothing has
    // arrived, so the loops below keep polling.
    manager.non_blocking(true);
    auto connection = std::make_shared<server::SocketInformation>(acceptor.accept(), owner);
    std::error_code ec;

    paced.StreamDirectory(*connection);
    // restart lets poll run handlers again if the context was left stopped after running out of
    // work.
    io.restart();
    std::size_t most_queued = 0;
    // For 2000 turns the manager reads nothing, so the kernel buffers fill and the peak size of
    // the server's own queue is recorded.
    for (int turn = 0; turn < 2000; ++turn) {
        io.poll();
        most_queued = std::max(most_queued, connection->QueuedBytes());
    }
    // One part's size is estimated from the first line, the one for client PC0.
    const std::size_t part = kChunk * lines.front().size();
    EXPECT_LE(most_queued, kMark + part);

    std::string received;
    std::vector<char> buffer(1 << 16);
    // Now the manager reads until the loop has no work left and nothing more arrives, as in the
    // fixture's Receive.
    for (;;) {
        io.poll();
        const std::size_t n = manager.read_some(asio::buffer(buffer), ec);
        if (n > 0) {
            received.append(buffer.data(), n);
        } else if (io.stopped()) {
            break;
        }
    }
    std::string expected = "<VORNA><DATA><CLIENTCOUNT>3000</CLIENTCOUNT></DATA></VORNA>";
    for (const auto& line : lines) {
        expected += line;
    }
    // ends_with is used because the subnet, canned, mode and zone messages come before the client
    // count.
    EXPECT_TRUE(received.ends_with(expected));
    connection->Close();
}

// A canned list that would pass the message size leaves out whole records at its end and
// says how many it sends.
TEST_F(DirectoryStream, OversizedCannedListLeavesOutWholeRecords) {
    // Each record is 20069 bytes (47 before the text, 22 after it), so three come to about 60,200
    // bytes; the test expects a bound that fits three and not four.
    const std::string text(20000, 't');
    for (const char* name : {"m1", "m2", "m3", "m4"}) {
        Put(kMessagesKey, name, {{"MessageText", text}});
    }
    const auto messages = Collect(server::StreamCannedMessages);
    ASSERT_EQ(messages.size(), 1u);
    const std::string record_m3 =
        "<CANNED><CANNEDNAME>m3</CANNEDNAME><CANNEDTEXT>" + text + "</CANNEDTEXT></CANNED>";
    EXPECT_LE(messages[0].size(), kStreamMessageMax);
    EXPECT_EQ(messages[0].rfind("<VORNA><DATA><CANNEDINFO><CANNEDCOUNT>3</CANNEDCOUNT>", 0), 0u);
    EXPECT_NE(messages[0].find(record_m3 + "</CANNEDINFO></DATA></VORNA>"), std::string::npos);
    EXPECT_EQ(messages[0].find("m4"), std::string::npos);
    // The trace must report how many records were left out of the total.
    EXPECT_NE(trace_out.str().find("1 of 4 messages left out"), std::string::npos);
}

// A zone with more members than one message holds sends the members that fit, whole.
TEST_F(DirectoryStream, OversizedZoneSendsTheMembersThatFit) {
    auto zone = Put(server::kZonesKey, "Everyone", {{"ZoneDescription", "all"}});
    {
        platform::RegistryStore::Transaction batch(*store);
        for (int i = 0; i < 2500; ++i) {
            char guid[33];
            // The GUIDs are 32 decimal digits, so every member takes 32 characters.
            std::snprintf(guid, sizeof guid, "%032d", i);
            ASSERT_TRUE(zone.CreateSubkey(guid).has_value());
        }
        ASSERT_TRUE(batch.Commit());
    }
    const auto messages = Collect(server::StreamZones);
    // The three messages are the mode message, the zone count and the one zone.
    ASSERT_EQ(messages.size(), 3u);
    const std::string& message = messages[2];
    EXPECT_LE(message.size(), kStreamMessageMax);
    const std::string head =
        "<VORNA><DATA><ZONE><ZONENAME>Everyone</ZONENAME><ZONEDESCRIPTION>all</"
        "ZONEDESCRIPTION><ZONEMEMBERS>";
    const std::string tail = "</ZONEMEMBERS></ZONE></DATA></VORNA>";
    ASSERT_EQ(message.rfind(head, 0), 0u);
    ASSERT_EQ(message.substr(message.size() - tail.size()), tail);
    const std::string members =
        message.substr(head.size(), message.size() - head.size() - tail.size());
    // Whole 32-character GUIDs only, as many as fit.
    EXPECT_EQ((members.size() + 1) % 33, 0u);
    const std::size_t sent = (members.size() + 1) / 33;
    // Between 1900 and 2500 members means some were left out but most of the message holds
    // members.
    EXPECT_GT(sent, 1900u);
    EXPECT_LT(sent, 2500u);
    // One more member would add 33 bytes and pass the bound, so the message holds as many members
    // as fit.
    EXPECT_GT(message.size() + 33, kStreamMessageMax);
}

}  // namespace
}  // namespace vorna::test
