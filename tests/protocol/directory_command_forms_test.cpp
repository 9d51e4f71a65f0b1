// The directory command builders byte for byte, their refusals, and each built command
// carried out by the server's executor on a real store.
#include "protocol/directory_command_forms.hpp"

#include <gtest/gtest.h>

#include "protocol/protocol_tags.hpp"
#include "tests/server/directory_fixture.hpp"

namespace vorna::test {
namespace {

using namespace vorna::protocol;
using server::kClientsKey;
using server::kMessagesKey;
using server::kSubnetsKey;
using server::kZonesKey;

// Two distinct 32-hex-digit GUIDs, so the order of members in a list is visible in the results.
const std::string kGuidA = "0123456789abcdef0123456789abcdef";
const std::string kGuidB = "fedcba9876543210fedcba9876543210";

TEST(DirectoryCommandForms, ExactForms) {
    // Members are written as guid:name pairs joined by ';', with no separator after the last pair.
    EXPECT_EQ(BuildZoneUpdate("North", "Floor 1", {{kGuidA, "PC-1"}, {kGuidB, "PC-2"}}).text,
              "<VORNA><DATA><UPDATE><ZONE><ZONENAME>North</ZONENAME><ZONEDESCRIPTION>Floor 1"
              "</ZONEDESCRIPTION><ZONEMEMBERS>" +
                  kGuidA + ":PC-1;" + kGuidB +
                  ":PC-2</ZONEMEMBERS></ZONE></UPDATE></DATA></VORNA>");
    // An empty description and an empty member list still produce their elements, as empty pairs
    // of tags.
    EXPECT_EQ(BuildZoneUpdate("Empty", "", {}).text,
              "<VORNA><DATA><UPDATE><ZONE><ZONENAME>Empty</ZONENAME><ZONEDESCRIPTION>"
              "</ZONEDESCRIPTION><ZONEMEMBERS></ZONEMEMBERS></ZONE></UPDATE></DATA></VORNA>");
    EXPECT_EQ(BuildZoneDelete("North").text,
              "<VORNA><DATA><DELETE><ZONE><ZONENAME>North</ZONENAME></ZONE></DELETE></DATA>"
              "</VORNA>");
    EXPECT_EQ(BuildSubnetZoneUpdate("Lab", "Lab net", {10, 1, 0, 0}, {255, 255, 0, 0}).text,
              "<VORNA><DATA><UPDATE><SUBNETZONE><ZONENAME>Lab</ZONENAME><ZONEDESCRIPTION>Lab net"
              "</ZONEDESCRIPTION><NETWORK>10.1.0.0</NETWORK><NETMASK>255.255.0.0</NETMASK>"
              "</SUBNETZONE></UPDATE></DATA></VORNA>");
    EXPECT_EQ(FormatIpv4({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(BuildSubnetZoneDelete("Lab").text,
              "<VORNA><DATA><DELETE><SUBNETZONE><ZONENAME>Lab</ZONENAME></SUBNETZONE></DELETE>"
              "</DATA></VORNA>");
    // CR LF inside canned text is carried through unchanged.
    EXPECT_EQ(BuildCannedUpdate("Fire", "Leave now\r\nby the stairs").text,
              "<VORNA><DATA><UPDATE><CANNED><CANNEDNAME>Fire</CANNEDNAME><CANNEDMESSAGE>Leave "
              "now\r\nby the stairs</CANNEDMESSAGE></CANNED></UPDATE></DATA></VORNA>");
    EXPECT_EQ(BuildCannedDelete("Fire").text,
              "<VORNA><DATA><DELETE><CANNED><CANNEDNAME>Fire</CANNEDNAME></CANNED></DELETE>"
              "</DATA></VORNA>");
    EXPECT_EQ(BuildClientDelete(kGuidA).text,
              "<VORNA><DATA><DELETE><GUID>" + kGuidA + "</GUID></DELETE></DATA></VORNA>");
    // A computer name from a peer is cut where it would split the list or start a tag.
    EXPECT_NE(BuildZoneUpdate("Z", "", {{kGuidA, "PC;x<y"}}).text.find(kGuidA + ":PC</"),
              std::string::npos);
}

TEST(DirectoryCommandForms, Refusals) {
    const std::string room(CannedTextRoom("Fire"), 'x');
    struct Case {
        const char* what;
        DirectoryCommand command;
        DirectoryRefusal refusal;
    };
    // Names may be up to 254 bytes, and 255 is refused. A tag, ';', '\\' or the end marker in a
    // name is refused as a bad name. In text, a lone '<' is accepted and only a whole tag is
    // refused.
    const Case cases[] = {
        {"empty zone name", BuildZoneUpdate("", "", {}), DirectoryRefusal::kEmptyName},
        {"tag in name", BuildZoneUpdate("A</ZONENAME>", "", {}), DirectoryRefusal::kBadName},
        {"; in name", BuildZoneDelete("A;B"), DirectoryRefusal::kBadName},
        {"\\ in name", BuildSubnetZoneUpdate("A\\B", "", {}, {}), DirectoryRefusal::kBadName},
        {"end marker in name", BuildCannedDelete("x#EndOfLine.y"), DirectoryRefusal::kBadName},
        {"name too wide", BuildCannedUpdate(std::string(255, 'n'), "t"),
         DirectoryRefusal::kBadName},
        {"name at width", BuildCannedUpdate(std::string(254, 'n'), "t"), DirectoryRefusal::kNone},
        {"tag in description", BuildZoneUpdate("A", "x</ZONEDESCRIPTION>", {}),
         DirectoryRefusal::kTagInText},
        {"description too wide", BuildSubnetZoneUpdate("A", std::string(255, 'd'), {}, {}),
         DirectoryRefusal::kTooLong},
        {"tag in text", BuildCannedUpdate("A", "see </VORNA>"), DirectoryRefusal::kTagInText},
        {"less-than in text", BuildCannedUpdate("A", "below < 5 degrees"), DirectoryRefusal::kNone},
        {"text fills the block", BuildCannedUpdate("Fire", room), DirectoryRefusal::kNone},
        {"text one byte over", BuildCannedUpdate("Fire", room + "x"), DirectoryRefusal::kTooLong},
        {"guid with colon", BuildClientDelete("a:b"), DirectoryRefusal::kBadName},
        {"member guid with ;", BuildZoneUpdate("A", "", {{"a;b", ""}}), DirectoryRefusal::kBadName},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.refusal, c.refusal) << c.what;
        // A refused command carries empty text and an accepted one does not. No command, accepted
        // or refused, is longer than kServerBlockMax.
        EXPECT_EQ(c.command.text.empty(), c.refusal != DirectoryRefusal::kNone) << c.what;
        EXPECT_LE(c.command.text.size(), kServerBlockMax) << c.what;
    }
    EXPECT_EQ(BuildCannedUpdate("Fire", room).text.size(), kServerBlockMax);
}

// Many members: names are dropped before the command is refused.
TEST(DirectoryCommandForms, LongMemberListsFallBackToGuids) {
    // 200 members with names come to 6,400 GUID bytes, 3,290 name bytes, 200 colons and 199
    // separators. That is 10,089 bytes, too many for the 8,191-byte block.
    std::vector<ZoneMember> members;
    for (int i = 0; i < 200; ++i) {
        char guid[40];
        // %032x zero-pads the index to 32 hex digits, the width of a real GUID.
        std::snprintf(guid, sizeof guid, "%032x", i);
        members.push_back({guid, "COMPUTER-NAME-" + std::to_string(i)});
    }
    // The names do not fit, so every name is dropped and only the GUIDs are sent. The 200 GUIDs
    // with separators come to 6,599 bytes, which fits.
    const auto guids_only = BuildZoneUpdate("Big", "", members);
    ASSERT_TRUE(guids_only);
    EXPECT_EQ(guids_only.text.find(":COMPUTER"), std::string::npos);
    // With 260 members the GUIDs alone come to 260 × 32 + 259 = 8,579 bytes, past the block, so
    // even the fallback is refused.
    members.resize(260, {std::string(32, 'f'), ""});
    EXPECT_EQ(BuildZoneUpdate("Big", "", members).refusal, DirectoryRefusal::kTooLong);
}

using BuiltCommandsOnTheServer = DirectoryFixture;

// What each builder sends is what the executor stores.
TEST_F(BuiltCommandsOnTheServer, StoreHoldsWhatWasBuilt) {
    // Client records with computer names are seeded before any zone refers to them.
    Put(kClientsKey, kGuidA, {{"ComputerName", "PC-A"}});
    Put(kClientsKey, kGuidB, {{"ComputerName", "PC-B"}});

    // Command runs the built text through the server's executor against the fixture's store.
    Command(BuildZoneUpdate("North", "Floor 1", {{kGuidA, "PC-A"}, {kGuidB, "PC-B"}}).text);
    EXPECT_EQ(Zones(), (ZoneList{{"North", {kGuidA, kGuidB}}}));
    EXPECT_EQ(Read(kZonesKey, "North", "ZoneDescription"), "Floor 1");
    // A second update of the same zone replaces both its member list and its description rather
    // than merging them.
    Command(BuildZoneUpdate("North", "Floor 2", {{kGuidB, "PC-B"}}).text);
    EXPECT_EQ(Zones(), (ZoneList{{"North", {kGuidB}}}));
    EXPECT_EQ(Read(kZonesKey, "North", "ZoneDescription"), "Floor 2");

    Command(BuildSubnetZoneUpdate("Lab", "Lab net", {10, 1, 0, 0}, {255, 255, 0, 0}).text);
    EXPECT_EQ(Read(kSubnetsKey, "Lab", "Network"), "10.1.0.0");
    EXPECT_EQ(Read(kSubnetsKey, "Lab", "Netmask"), "255.255.0.0");
    EXPECT_EQ(Read(kSubnetsKey, "Lab", "ZoneDescription"), "Lab net");

    // "Leave < now\r\n" is 13 bytes, so the text fills exactly the room CannedTextRoom gives
    // "Fire". The largest allowed text, with a '<' and CR LF in it, is stored unchanged.
    const std::string text = "Leave < now\r\n" + std::string(CannedTextRoom("Fire") - 13, 't');
    Command(BuildCannedUpdate("Fire", text).text);
    EXPECT_EQ(Read(kMessagesKey, "Fire", "MessageText"), text);

    // The client delete goes with its zone membership.
    Command(BuildClientDelete(kGuidB).text);
    // Deleting B leaves only A among the clients. North stays in place but with no members.
    EXPECT_EQ(Names(kClientsKey), std::vector<std::string>{kGuidA});
    EXPECT_EQ(Zones(), (ZoneList{{"North", {}}}));

    // Each delete removes its entry, leaving all three keys with no names.
    Command(BuildZoneDelete("North").text);
    Command(BuildSubnetZoneDelete("Lab").text);
    Command(BuildCannedDelete("Fire").text);
    EXPECT_TRUE(Names(kZonesKey).empty());
    EXPECT_TRUE(Names(kSubnetsKey).empty());
    EXPECT_TRUE(Names(kMessagesKey).empty());
}

}  // namespace
}  // namespace vorna::test
