/*
 * Tests DirectoryParser, which takes one wrapped message at a time and fills its tables from them.
 * A count record resets a table and sets how many records may follow, and each later record is
 * stored only while that count allows. Each stored record brings back progress texts, and the last
 * one also brings "Ready." and a refresh flag. Because counts and records share the parser's
 * state, each test keeps one parser across messages and sends a count before the records it
 * permits. Counts from the network are capped and never reserve memory, and each field is cut to a
 * fixed width.
 */
#include "manager/directory_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::manager {
namespace {

// Every message is wrapped in this envelope, and all the helpers below build their messages
// through it.
std::string Data(const std::string& inner) {
    return "<VORNA><DATA>" + inner + "</DATA></VORNA>";
}
std::string ClientCount(const std::string& n) {
    return Data("<CLIENTCOUNT>" + n + "</CLIENTCOUNT>");
}
std::string Client(const std::string& line) {
    return Data("<CLIENT>" + line + "</CLIENT>");
}
std::string ZoneCount(const std::string& n) {
    return Data("<ZONECOUNT>" + n + "</ZONECOUNT>");
}
std::string Zone(const std::string& name, const std::string& description,
                 const std::string& members) {
    // Members are passed through as raw text, so "g1;g2" is stored unchanged rather than split.
    return Data("<ZONE><ZONENAME>" + name + "</ZONENAME><ZONEDESCRIPTION>" + description +
                "</ZONEDESCRIPTION><ZONEMEMBERS>" + members + "</ZONEMEMBERS></ZONE>");
}
std::string SubnetCount(const std::string& n) {
    // The count sits inside the same SUBNETZONE element that the subnet records use.
    return Data("<SUBNETZONE><SUBNETCOUNT>" + n + "</SUBNETCOUNT></SUBNETZONE>");
}
std::string Subnet(const std::string& name, const std::string& network) {
    // The description "d" and the netmask are fixed, so callers vary only the name and the
    // network.
    return Data("<SUBNETZONE><ZONENAME>" + name + "</ZONENAME><ZONEDESCRIPTION>d" +
                "</ZONEDESCRIPTION><NETWORK>" + network + "</NETWORK><NETMASK>255.255.255.0" +
                "</NETMASK></SUBNETZONE>");
}
// Unlike the other tables, the count and every record travel in one message, and the count string
// need not match the number of records given.
std::string Canned(const std::string& count,
                   const std::vector<std::pair<std::string, std::string>>& records) {
    std::string inner = "<CANNEDINFO><CANNEDCOUNT>" + count + "</CANNEDCOUNT>";
    for (const auto& [name, text] : records) {
        inner += "<CANNED><CANNEDNAME>" + name + "</CANNEDNAME><CANNEDTEXT>" + text +
                 "</CANNEDTEXT></CANNED>";
    }
    return Data(inner + "</CANNEDINFO>");
}

// With a count of 4, each client adds 25%; the last one's outcome carries both the 100% line and
// "Ready.", and only that outcome has refresh set.
TEST(DirectoryParser, ClientStreamShowsProgressThenReadyAndRefreshesOnTheLast) {
    DirectoryParser parser;
    EXPECT_FALSE(parser.ParseDirectoryMessage(ClientCount("4")).refresh);
    std::vector<std::string> texts;
    std::vector<bool> refreshes;
    for (int i = 1; i <= 4; ++i) {
        auto outcome = parser.ParseDirectoryMessage(Client(
            "guid" + std::to_string(i) + ":PC" + std::to_string(i) + ":2.9:20260101120000:alice"));
        texts.insert(texts.end(), outcome.status_texts.begin(), outcome.status_texts.end());
        refreshes.push_back(outcome.refresh);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Populating data (clients)...25% complete.\r\n",
                                               "Populating data (clients)...50% complete.\r\n",
                                               "Populating data (clients)...75% complete.\r\n",
                                               "Populating data (clients)...100% complete.\r\n",
                                               "Ready.\r\n"}));
    EXPECT_EQ(refreshes, (std::vector<bool>{false, false, false, true}));
    const auto& clients = parser.Tables().clients;
    ASSERT_EQ(clients.size(), 4u);
    EXPECT_EQ(clients[3], (ClientListEntry{"guid4", "PC4", "2.9", "20260101120000", "alice"}));
    // 3 of 8 is 37.5%, shown as 37, so the percentage is rounded down.
    EXPECT_EQ(ProgressText("clients", 3, 8), "Populating data (clients)...37% complete.\r\n");
}

TEST(DirectoryParser, NewCountReplacesListAndExtraRecordsAreDropped) {
    DirectoryParser parser;
    parser.ParseDirectoryMessage(ClientCount("2"));
    parser.ParseDirectoryMessage(Client("a:A"));
    parser.ParseDirectoryMessage(Client("b:B"));
    // The count was 2, so a third client gives no status text and is not stored.
    auto extra = parser.ParseDirectoryMessage(Client("c:C"));
    EXPECT_TRUE(extra.status_texts.empty());
    EXPECT_EQ(parser.Tables().clients.size(), 2u);

    // Count and first record in one message: the count first.
    auto both =
        parser.ParseDirectoryMessage(Data("<CLIENTCOUNT>1</CLIENTCOUNT><CLIENT>z:Z</CLIENT>"));
    EXPECT_TRUE(both.refresh);
    // The new count of 1 replaced the two clients stored earlier.
    ASSERT_EQ(parser.Tables().clients.size(), 1u);
    // Two pieces leave version, last contact and last user empty.
    EXPECT_EQ(parser.Tables().clients[0], (ClientListEntry{"z", "Z", "", "", ""}));

    // Subnets follow the same rule as clients: "Third" exceeds the count of 2 and is dropped.
    parser.ParseDirectoryMessage(SubnetCount("2"));
    parser.ParseDirectoryMessage(Subnet("Lab", "10.0.0.0"));
    parser.ParseDirectoryMessage(Subnet("Hall", "10.0.1.0"));
    parser.ParseDirectoryMessage(Subnet("Third", "10.0.2.0"));
    ASSERT_EQ(parser.Tables().subnets.size(), 2u);
    EXPECT_EQ(parser.Tables().subnets[1],
              (SubnetZoneRecord{"Hall", "d", "10.0.1.0", "255.255.255.0"}));
}

TEST(DirectoryParser, ZonesAndCannedMessages) {
    DirectoryParser parser;
    parser.ParseDirectoryMessage(ZoneCount("2"));
    parser.ParseDirectoryMessage(Zone("North", "first floor", "g1;g2"));
    // The second of two zones completes the count, so this outcome asks for a refresh; empty name,
    // description and members are still stored.
    auto last = parser.ParseDirectoryMessage(Zone("Empty", "", ""));
    EXPECT_TRUE(last.refresh);
    EXPECT_EQ(
        last.status_texts,
        (std::vector<std::string>{"Populating data (zones)...100% complete.\r\n", "Ready.\r\n"}));
    EXPECT_EQ(parser.Tables().zones[0], (ZoneRecord{"North", "first floor", "g1;g2"}));
    EXPECT_EQ(parser.Tables().zones[1], (ZoneRecord{"Empty", "", ""}));

    auto canned = parser.ParseDirectoryMessage(Canned("3", {{"Fire", "Leave now"}, {"Drill", ""}}));
    // Canned texts set publish instead of refresh.
    EXPECT_TRUE(canned.publish);
    EXPECT_FALSE(canned.refresh);
    // The third, announced but missing, is not made up.
    EXPECT_EQ(parser.Tables().canned,
              (std::vector<CannedRecord>{{"Fire", "Leave now"}, {"Drill", ""}}));
}

// Counts come from the network: they must not size anything.
TEST(DirectoryParser, CountsAreCappedAndNeverAllocate) {
    struct Case {
        std::string count;
        std::size_t expected;
    };
    // Values above 65535 are capped at 65535, and negatives and non-numbers give 0. " 7x" gives 7:
    // the leading space is skipped and reading stops at the first non-digit.
    const Case cases[] = {{"2147483647", 65535},
                          {"99999999999999", 65535},
                          {"-5", 0},
                          {"abc", 0},
                          {"65536", 65535},
                          {" 7x", 7}};
    for (const auto& c : cases) {
        DirectoryParser parser;
        parser.ParseDirectoryMessage(ClientCount(c.count));
        parser.ParseDirectoryMessage(ZoneCount(c.count));
        EXPECT_EQ(parser.Tables().client_count, c.expected) << c.count;
        EXPECT_EQ(parser.Tables().zone_count, c.expected) << c.count;
        // A capacity under 16 with counts as high as 65535 shows that the count never reserves
        // space.
        EXPECT_LT(parser.Tables().clients.capacity(), 16u) << c.count;
        EXPECT_LT(parser.Tables().zones.capacity(), 16u) << c.count;
        // A negative or empty count leaves no slot for a record.
        parser.ParseDirectoryMessage(Client("g:PC"));
        // With a count of 0 the client is dropped; with any positive count, exactly one is stored.
        EXPECT_EQ(parser.Tables().clients.size(), c.expected > 0 ? 1u : 0u) << c.count;
    }
}

TEST(DirectoryParser, FieldsAreCutToTheirWidths) {
    DirectoryParser parser;
    const std::string long_text(70000, 'x');
    parser.ParseDirectoryMessage(ClientCount("1"));
    // Each of the five pieces alone is longer than any field width.
    parser.ParseDirectoryMessage(
        Client(long_text + ":" + long_text + ":" + long_text + ":" + long_text + ":" + long_text));
    // The record's text is cut to the work buffer first: only the guid piece remains.
    ASSERT_EQ(parser.Tables().clients.size(), 1u);
    // The guid piece survives, cut to its own width.
    EXPECT_EQ(parser.Tables().clients[0].guid.size(), kClientGuidWidth);
    EXPECT_TRUE(parser.Tables().clients[0].computer_name.empty());

    parser.ParseDirectoryMessage(ClientCount("1"));
    // Each piece exceeds its width but the whole record fits the work buffer, so every field is
    // cut separately.
    parser.ParseDirectoryMessage(Client(std::string(300, 'g') + ":" + std::string(2000, 'c') + ":" +
                                        std::string(20, 'v') + ":" + std::string(20, '1') + ":" +
                                        std::string(300, 'u')));
    const auto& client = parser.Tables().clients[0];
    EXPECT_EQ(client.guid.size(), kClientGuidWidth);
    EXPECT_EQ(client.computer_name.size(), kComputerNameWidth);
    EXPECT_EQ(client.client_version.size(), kClientVersionWidth);
    EXPECT_EQ(client.last_contact.size(), kLastContactWidth);
    EXPECT_EQ(client.last_user.size(), kLastUserWidth);

    parser.ParseDirectoryMessage(ZoneCount("1"));
    // Name and description are 400 characters each and are cut to their widths; the short members
    // field is kept.
    parser.ParseDirectoryMessage(Zone(std::string(400, 'n'), std::string(400, 'd'), "m"));
    EXPECT_EQ(parser.Tables().zones[0].name.size(), kZoneNameWidth);
    EXPECT_EQ(parser.Tables().zones[0].description.size(), kZoneDescriptionWidth);

    // A closing tag that never comes: nothing is taken.
    DirectoryParser fresh;
    // A fresh parser, so no zone from the earlier parser can be counted.
    fresh.ParseDirectoryMessage(ZoneCount("1"));
    fresh.ParseDirectoryMessage(Data("<ZONE><ZONENAME>x</ZONENAME>"));
    EXPECT_TRUE(fresh.Tables().zones.empty());
}

}  // namespace
}  // namespace vorna::manager
