/*
 * Checks the server and client event-message tables, the expansion of %-codes in their texts, and
 * EventWriter, which logs formatted events under a source. Tables are searched by id through
 * FindEventMessage. FormatEventMessage expands a text against a list of insertion strings, and
 * EventWriter pairs a platform::EventLog with one table. The file-log test sends records through
 * the VORNA_EVENTLOG variable to a temporary file, and the journal test captures each entry's
 * fields through a callback.
 */
#include "common/event_messages.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace vorna {
namespace {

// Keeps the ids in table order, so the comparisons below fix their order as well as the set.
std::vector<unsigned> Ids(std::span<const EventMessage> table) {
    std::vector<unsigned> ids;
    for (const auto& message : table) {
        ids.push_back(message.id);
    }
    return ids;
}

TEST(EventMessageTables, IdsOfEachProgram) {
    EXPECT_EQ(Ids(ServerEventMessages()),
              (std::vector<unsigned>{1, 2, 3, 4, 5, 9, 10, 20, 21, 22, 23, 24, 30}));
    EXPECT_EQ(Ids(ClientEventMessages()),
              (std::vector<unsigned>{1, 2, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18}));
    // Id 6 exists only in the client table and 3 only in the server table, so each lookup in the
    // other program's table must come back empty.
    EXPECT_FALSE(FindEventMessage(ServerEventMessages(), 6));
    EXPECT_FALSE(FindEventMessage(ClientEventMessages(), 3));
}

TEST(FormatEventMessage, Codes) {
    struct Case {
        std::string text;
        std::vector<std::string> strings;
        std::string result;
    };
    // %r gives a carriage return, %% a single percent sign and %n the nth string counting from 1.
    // Digits are read whole and stop at the first other byte: "%12" picks the twelfth string and
    // "%1x" gives "v" then "x". A number beyond the strings given, %0, an unknown letter and a
    // trailing lone % stay as written. Inserted strings are copied as they are and never expanded
    // again.
    const Case cases[] = {
        {"a%rb", {}, "a\rb"},
        {"[%1:%2]", {"host", "50911"}, "[host:50911]"},
        {"%2 before %1", {"one", "two"}, "two before one"},
        {"%1 %2 %3 %4 %5", {"a", "b", "c", "d", "e"}, "a b c d e"},
        {"missing %3", {"a"}, "missing %3"},
        {"100%% sure", {}, "100% sure"},
        {"strings are not rescanned: %1", {"%2 %r"}, "strings are not rescanned: %2 %r"},
        {"%12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "twelve"}, "twelve"},
        {"%1x", {"v"}, "vx"},
        {"%0 %x %", {}, "%0 %x %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatEventMessage(c.text, c.strings), c.result) << c.text;
    }
}

TEST(FormatEventMessage, ServerTableTexts) {
    auto port = FindEventMessage(ServerEventMessages(), 5);
    ASSERT_TRUE(port);
    // The single string fills the bracketed port, and the table text ends with CRLF.
    EXPECT_EQ(FormatEventMessage(*port, std::vector<std::string>{"15202"}),
              "The VORNA server is now accepting connections on port [15202].\r\n");

    auto auth = FindEventMessage(ServerEventMessages(), 9);
    ASSERT_TRUE(auth);
    EXPECT_EQ(FormatEventMessage(*auth, std::vector<std::string>{"jane", "CORP", "VORNA Managers",
                                                                 "Approved", "note"}),
              "VORNA authentication request has been received and processed:\r\n"
              "\r \tUser Name:\tjane\r\n"
              "\r \tDomain:\t\tCORP\r\n"
              "\r \tGroup:\t\tVORNA Managers\r\n"
              "\r \tResult:\t\tApproved\r\n"
              "\rnote\r\n");

    auto started = FindEventMessage(ServerEventMessages(), 3);
    ASSERT_TRUE(started);
    // Event 3 takes no strings; its expansion keeps the run of carriage returns and line feeds
    // shown at its end.
    EXPECT_EQ(FormatEventMessage(*started, {}),
              "Tarvel Emergency Alert Messaging System (VORNA) Server has started "
              "successfully.\r\n\r\r\n");
}

TEST(FormatEventMessage, ClientBroadcastText) {
    auto text = FindEventMessage(ClientEventMessages(), client_event::kBroadcastReceived);
    ASSERT_TRUE(text);
    EXPECT_EQ(FormatEventMessage(*text, std::vector<std::string>{"Leave the building"}),
              "A VORNA Broadcast has been received.  Message body follows: \r\n"
              "\r\r\r\nLeave the building\r\n\r\r\r\n");
}

TEST(EventWriter, WritesInformationEventsUnderItsSource) {
    test::TempDir dir;
    // The environment variable sends the file log to the temporary file for as long as env lives,
    // and dir must outlive it.
    test::ScopedEnv env("VORNA_EVENTLOG", (dir / "events.log").string());
    EventWriter server = EventWriter::ForServer();
    EXPECT_EQ(server.Log().Source(), "Tarvel Emergency Alert Messaging System [VORNA] Server");
    EXPECT_EQ(server.WriteEvent(server_event::kAcceptingConnections, {"15202"}), 0);
    EventWriter client = EventWriter::ForClient();
    EXPECT_EQ(client.WriteEvent(client_event::kConnected, {"alerts.example.org", "50911"}), 0);
    // Id 42 is in no client table, yet the write is still expected to return 0.
    EXPECT_EQ(client.WriteEvent(42, {"x"}), 0);

    std::string events = test::ReadFile(dir / "events.log");
    // Each record is tab-separated (source, level, id, formatted text) and ends at one line feed.
    // The CRLF that ends the table text does not appear in it.
    EXPECT_NE(events.find("\tTarvel Emergency Alert Messaging System [VORNA] "
                          "Server\tinformation\t5\tThe VORNA server is now accepting "
                          "connections on port [15202].\n"),
              std::string::npos)
        << events;
    // Client events are logged under the short source "VORNA".
    EXPECT_NE(events.find("\tVORNA\tinformation\t7\tThe VORNA client has connected to the "
                          "VORNA server [alerts.example.org:50911].\n"),
              std::string::npos)
        << events;
    // For an id missing from the table, the text is "Event 42" and then its strings, with the
    // break between them written as a backslash and n, so the record stays on one line.
    EXPECT_NE(events.find("\tVORNA\tinformation\t42\tEvent 42\\nx\n"), std::string::npos) << events;
}

// What the journal receives for the table's events: the message in lines, no carriage
// return anywhere (journalctl shows such a text as "[335B blob data]").
TEST(EventWriter, JournalMessagesAreLinesWithoutCarriageReturns) {
    std::vector<std::vector<std::string>> entries;
    // This EventLog hands each entry's fields to the lambda instead of sending them on, so entries
    // holds one field list per written event.
    EventWriter writer(platform::EventLog("src",
                                          [&entries](std::span<const std::string> fields) {
                                              entries.emplace_back(fields.begin(), fields.end());
                                          }),
                       ServerEventMessages());
    writer.WriteEvent(server_event::kAuthentication,
                      {"ops", "example", "vorna-managers", "APPROVED", "two\r\nlines"});
    writer.WriteEvent(server_event::kStarted);
    EventWriter client(platform::EventLog("c",
                                          [&entries](std::span<const std::string> fields) {
                                              entries.emplace_back(fields.begin(), fields.end());
                                          }),
                       ClientEventMessages());
    client.WriteEvent(client_event::kBroadcastReceived, {"Leave the building."});
    // Both writers share entries, so three events give three entries in write order.
    ASSERT_EQ(entries.size(), 3u);
    // Every carriage return is removed and trailing line feeds are dropped. For example
    // "processed:\r\n\r \tUser Name" becomes "processed:\n \tUser Name", and the caller's
    // "two\r\nlines" becomes "two\nlines".
    EXPECT_EQ(entries[0][0],
              "MESSAGE=VORNA authentication request has been received and processed:\n"
              " \tUser Name:\tops\n \tDomain:\t\texample\n \tGroup:\t\tvorna-managers\n"
              " \tResult:\t\tAPPROVED\ntwo\nlines");
    EXPECT_EQ(entries[1][0],
              "MESSAGE=Tarvel Emergency Alert Messaging System (VORNA) Server has started "
              "successfully.");
    // The broadcast's "follows: \r\n\r\r\r\n" loses its four carriage returns and leaves the two
    // line feeds shown.
    EXPECT_EQ(entries[2][0],
              "MESSAGE=A VORNA Broadcast has been received.  Message body follows: \n\n"
              "Leave the building.");
    // Every field is checked, not only the MESSAGE one.
    for (const auto& entry : entries) {
        for (const auto& field : entry) {
            EXPECT_EQ(field.find('\r'), std::string::npos) << field;
        }
    }
}

}  // namespace
}  // namespace vorna
