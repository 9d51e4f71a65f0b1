// UPDATE and DELETE commands on a temporary store: what each leaves stored and which
// lists it streams back.
#include "server/directory/directory_commands.hpp"
#include "common/server_settings.hpp"
#include "tests/server/directory_fixture.hpp"

#include <gtest/gtest.h>

namespace vorna::test {
namespace {

using server::kClientsKey;
using server::kMessagesKey;
using server::kSubnetsKey;
using server::kZonesKey;

// These are fixed 32-character client GUIDs. Listings sort them, so A comes before B whatever
// order they were given in.
const std::string kGuidA = "0123456789abcdef0123456789abcdef";
const std::string kGuidB = "fedcba9876543210fedcba9876543210";
const std::string kGuidC = "00000000000000000000000000000000";

// Each helper wraps its inner XML in one complete command block. Blocks can be concatenated so
// that several commands arrive in one Command call.
std::string ZoneUpdate(const std::string& inner) {
    return "<VORNA><DATA><UPDATE><ZONE>" + inner + "</ZONE></UPDATE></DATA></VORNA>";
}
std::string SubnetUpdate(const std::string& inner) {
    return "<VORNA><DATA><UPDATE><SUBNETZONE>" + inner + "</SUBNETZONE></UPDATE></DATA></VORNA>";
}
std::string CannedUpdate(const std::string& name, const std::string& text) {
    return "<VORNA><DATA><UPDATE><CANNED><CANNEDNAME>" + name + "</CANNEDNAME><CANNEDMESSAGE>" +
           text + "</CANNEDMESSAGE></CANNED></UPDATE></DATA></VORNA>";
}
std::string DeleteZone(const std::string& name) {
    return "<VORNA><DATA><DELETE><ZONE><ZONENAME>" + name +
           "</ZONENAME></ZONE></DELETE></DATA></VORNA>";
}
std::string DeleteSubnetZone(const std::string& name) {
    return "<VORNA><DATA><DELETE><SUBNETZONE><ZONENAME>" + name +
           "</ZONENAME></SUBNETZONE></DELETE></DATA></VORNA>";
}
std::string DeleteClient(const std::string& guid) {
    return "<VORNA><DATA><DELETE><GUID>" + guid + "</GUID></DELETE></DATA></VORNA>";
}
std::string DeleteCanned(const std::string& name) {
    return "<VORNA><DATA><DELETE><CANNED><CANNEDNAME>" + name +
           "</CANNEDNAME></CANNED></DELETE></DATA></VORNA>";
}

// Which lists came back, in order: "zones", "subnets", "canned", "clients".
std::vector<std::string> ListsOf(const Messages& messages) {
    std::vector<std::string> lists;
    for (const auto& m : messages) {
        // Markers are tested in this order, so a message carrying several counts as the first one
        // found. Messages with none, such as the mode message, are skipped.
        const char* list = m.find("<ZONECOUNT>") != std::string::npos     ? "zones"
                           : m.find("<SUBNETCOUNT>") != std::string::npos ? "subnets"
                           : m.find("<CANNEDINFO>") != std::string::npos  ? "canned"
                           : m.find("<CLIENTCOUNT>") != std::string::npos ? "clients"
                                                                          : nullptr;
        if (list) {
            lists.emplace_back(list);
        }
    }
    return lists;
}

using DirectoryCommands = DirectoryFixture;

TEST_F(DirectoryCommands, EachCommandStreamsItsLists) {
    // One zone, one subnet zone and one canned message are seeded so the deletes below have
    // something to remove.
    PutZone("Old", "", {});
    Put(kSubnetsKey, "Lab", {});
    Put(kMessagesKey, "Fire", {{"MessageText", "Leave"}});
    struct Case {
        std::string block;
        std::vector<std::string> lists;
    };
    const Case cases[] = {
        {ZoneUpdate("<ZONENAME>North</ZONENAME>"), {"zones", "subnets", "canned"}},
        {SubnetUpdate("<ZONENAME>Lab2</ZONENAME>"), {"zones", "subnets", "canned"}},
        {CannedUpdate("Flood", "Go up"), {"canned"}},
        {DeleteZone("Old"), {"zones"}},
        {DeleteZone("Never stored"), {"zones"}},
        {DeleteSubnetZone("Lab"), {"subnets"}},
        {DeleteCanned("Fire"), {"canned"}},
        {DeleteClient(kGuidA), {}},
        // A DELETE of no known form falls through to the update's lists.
        {"<VORNA><DATA><DELETE><SOMETHING>x</SOMETHING></DELETE></DATA></VORNA>",
         {"zones", "subnets", "canned"}},
    };
    // The cases run in sequence on one store, so the final names reflect every case: North was
    // added and Old removed, Lab2 replaced Lab, and Flood replaced Fire.
    for (const auto& c : cases) {
        EXPECT_EQ(ListsOf(Command(c.block)), c.lists) << c.block;
    }
    EXPECT_EQ(Names(kZonesKey), (std::vector<std::string>{"North"}));
    EXPECT_EQ(Names(kSubnetsKey), (std::vector<std::string>{"Lab2"}));
    EXPECT_EQ(Names(kMessagesKey), (std::vector<std::string>{"Flood"}));
    // Every list key exists, so no command raised a notice.
    EXPECT_EQ(notifier.Count(), 0u);
}

TEST_F(DirectoryCommands, DeletingMissingZoneStillStreamsTheZoneList) {
    // The reply is the fixture's mode message followed by an empty zone list.
    EXPECT_EQ(Command(DeleteZone("Nowhere")),
              (Messages{kMode, "<VORNA><DATA><ZONECOUNT>0</ZONECOUNT></DATA></VORNA>"}));
}

// Members come as GUID:computer entries separated by semicolons. Only the part before the first
// colon is kept, so ":PC-A:extra" is dropped.
TEST_F(DirectoryCommands, ZoneUpdateStoresMembersByGuidOnly) {
    const auto answer =
        Command(ZoneUpdate("<ZONENAME>North</ZONENAME><ZONEDESCRIPTION>Floor "
                           "2</ZONEDESCRIPTION><ZONEMEMBERS>" +
                           kGuidB + ":PC-B;" + kGuidA + ":PC-A:extra</ZONEMEMBERS>"));
    EXPECT_EQ(Zones(), (ZoneList{{"North", {kGuidA, kGuidB}}}));
    EXPECT_EQ(Read(kZonesKey, "North", "ZoneDescription"), "Floor 2");
    ASSERT_GE(answer.size(), 3u);
    // The third message is the zone's own detail, with its members listed in sorted order and
    // without computer names.
    EXPECT_EQ(answer[2],
              "<VORNA><DATA><ZONE><ZONENAME>North</ZONENAME><ZONEDESCRIPTION>Floor "
              "2</ZONEDESCRIPTION><ZONEMEMBERS>" +
                  kGuidA + ";" + kGuidB + "</ZONEMEMBERS></ZONE></DATA></VORNA>");
}

TEST_F(DirectoryCommands, ZoneUpdateReplacesTheWholeZone) {
    PutZone("North", "Floor 2", {kGuidA, kGuidB});
    // An update naming only the zone removes both the stored description and the stored members.
    Command(ZoneUpdate("<ZONENAME>North</ZONENAME>"));
    EXPECT_EQ(Zones(), (ZoneList{{"North", {}}}));
    EXPECT_EQ(Read(kZonesKey, "North", "ZoneDescription"), std::nullopt);

    PutZone("South", "", {kGuidA});
    Command(ZoneUpdate("<ZONENAME>South</ZONENAME><ZONEMEMBERS>" + kGuidB + "</ZONEMEMBERS>"));
    EXPECT_EQ(Zones(), (ZoneList{{"North", {}}, {"South", {kGuidB}}}));
}

// Every case starts from an empty zones key, because the loop deletes every stored zone before
// seeding the case's own zones.
TEST_F(DirectoryCommands, RenameLeavesOnlyTheNewZone) {
    struct Case {
        const char* name;
        ZoneList before;
        std::string command;
        ZoneList after;
    };
    const Case cases[] = {
        {"plain rename",
         {{"North", {kGuidA}}},
         "<ZONENAME>North</ZONENAME><ZONERENAME>Upper</ZONERENAME><ZONEMEMBERS>" + kGuidB +
             "</ZONEMEMBERS>",
         {{"Upper", {kGuidB}}}},
        // The zone renamed onto is replaced as well, never merged.
        {"onto a stored zone",
         {{"North", {kGuidA}}, {"Upper", {kGuidC}}},
         "<ZONENAME>North</ZONENAME><ZONERENAME>Upper</ZONERENAME><ZONEMEMBERS>" + kGuidB +
             "</ZONEMEMBERS>",
         {{"Upper", {kGuidB}}}},
        // Letter case only: the same key, spelt anew.
        {"letter case",
         {{"North", {kGuidA}}},
         "<ZONENAME>North</ZONENAME><ZONERENAME>NORTH</ZONERENAME><ZONEMEMBERS>" + kGuidA +
             "</ZONEMEMBERS>",
         {{"NORTH", {kGuidA}}}},
        {"same name is no rename",
         {{"North", {kGuidA}}},
         "<ZONENAME>North</ZONENAME><ZONERENAME>North</ZONERENAME><ZONEMEMBERS>" + kGuidB +
             "</ZONEMEMBERS>",
         {{"North", {kGuidB}}}},
    };
    for (const auto& c : cases) {
        for (const auto& [zone, members] : Zones()) {
            platform::DeleteKeyTree(*store->OpenKey(kZonesKey), zone);
        }
        for (const auto& [zone, members] : c.before) {
            auto key = store->CreateKey(Path(kZonesKey, zone));
            for (const auto& member : members) {
                key->CreateSubkey(member);
            }
        }
        // The description is appended after the members, so it must land on the zone's final name.
        Command(ZoneUpdate(c.command + "<ZONEDESCRIPTION>Moved</ZONEDESCRIPTION>"));
        EXPECT_EQ(Zones(), c.after) << c.name;
        // Each case ends with exactly one zone, so c.after[0] is the only zone to check.
        EXPECT_EQ(Read(kZonesKey, c.after[0].first, "ZoneDescription"), "Moved") << c.name;
    }
}

TEST_F(DirectoryCommands, SubnetUpdateStoresAddressesCutToTheirWidth) {
    Put(kSubnetsKey, "Lab", {{"ZoneDescription", "old"}, {"Network", "10.0.0.0"}});
    // The netmask's "255.255.255." plus seven zeros gives 19 characters, and that is what is
    // stored; the network is shorter and is kept whole.
    Command(
        SubnetUpdate("<ZONENAME>Lab</ZONENAME><NETWORK>10.1.0.0</NETWORK><NETMASK>255.255."
                     "255.0000000000000000</NETMASK>"));
    EXPECT_EQ(Read(kSubnetsKey, "Lab", "Network"), "10.1.0.0");
    EXPECT_EQ(Read(kSubnetsKey, "Lab", "Netmask"), "255.255.255.0000000");
    // Having no description in the update removes the stored one.
    EXPECT_EQ(Read(kSubnetsKey, "Lab", "ZoneDescription"), std::nullopt);
}

TEST_F(DirectoryCommands, TwoClientDeletesInOneBlockRemoveKeysAndEveryMembership) {
    for (const auto& guid : {kGuidA, kGuidB, kGuidC}) {
        Put(kClientsKey, guid, {{"ComputerName", "PC"}});
    }
    PutZone("North", "", {kGuidA, kGuidB, kGuidC});
    PutZone("South", "", {kGuidB});
    // A name of 200 characters is within the name width, so membership removal must also reach
    // zones with long names.
    PutZone(std::string(200, 'z'), "", {kGuidA});
    const auto answer = Command(DeleteClient(kGuidA) + DeleteClient(kGuidB));
    // Client deletes stream no list back.
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(Names(kClientsKey), (std::vector<std::string>{kGuidC}));
    // Memberships are removed in every zone, and South is left as an empty zone rather than
    // deleted.
    EXPECT_EQ(Zones(), (ZoneList{{"North", {kGuidC}}, {"South", {}}, {std::string(200, 'z'), {}}}));
}

TEST_F(DirectoryCommands, CommandsArrivingTogetherAllRun) {
    PutZone("A", "", {});
    PutZone("B", "", {});
    // Both zone deletes together yield a single zone list, so a list is streamed once per block,
    // not once per command.
    const auto answer = Command(DeleteZone("A") + DeleteZone("B") + CannedUpdate("Fire", "Leave"));
    EXPECT_TRUE(Zones().empty());
    EXPECT_EQ(Read(kMessagesKey, "Fire", "MessageText"), "Leave");
    EXPECT_EQ(ListsOf(answer), (std::vector<std::string>{"zones", "canned"}));
}

TEST_F(DirectoryCommands, NamesDifferingOnlyInLetterCaseAreTheSame) {
    PutZone("North", "", {kGuidA});
    Put(kMessagesKey, "Fire", {{"MessageText", "old"}});
    // Zone names match regardless of letter case, and a zone update replaces the key with the new
    // spelling.
    Command(ZoneUpdate("<ZONENAME>north</ZONENAME><ZONEMEMBERS>" + kGuidB + "</ZONEMEMBERS>"));
    EXPECT_EQ(Zones(), (ZoneList{{"north", {kGuidB}}}));
    Command(CannedUpdate("FIRE", "new"));
    // A canned update keeps the stored spelling of the name and replaces only its text.
    EXPECT_EQ(Names(kMessagesKey), (std::vector<std::string>{"Fire"}));
    EXPECT_EQ(Read(kMessagesKey, "Fire", "MessageText"), "new");
    Command(DeleteZone("NORTH"));
    Command(DeleteCanned("fire"));
    EXPECT_TRUE(Zones().empty());
    EXPECT_TRUE(Names(kMessagesKey).empty());
}

TEST_F(DirectoryCommands, CannedTextWithLineBreaksSurvivesTheRoundTrip) {
    const std::string text =
        "Fire in building 4.\r\nLeave by the east stairs.\n\nDo not use lifts.";
    // Both CRLF and bare LF breaks are stored and streamed back unchanged, and only the canned
    // list returns.
    const auto answer = Command(CannedUpdate("Evacuate", text));
    EXPECT_EQ(answer,
              (Messages{"<VORNA><DATA><CANNEDINFO><CANNEDCOUNT>1</CANNEDCOUNT><CANNED><CANNEDNAME>"
                        "Evacuate</CANNEDNAME><CANNEDTEXT>" +
                        text + "</CANNEDTEXT></CANNED></CANNEDINFO></DATA></VORNA>"}));
    EXPECT_EQ(Read(kMessagesKey, "Evacuate", "MessageText"), text);
}

// Names are cut to their width; names no key can carry store nothing.
TEST_F(DirectoryCommands, NamesAreCutOrRefused) {
    Command(ZoneUpdate("<ZONENAME>" + std::string(300, 'n') + "</ZONENAME><ZONEDESCRIPTION>" +
                       std::string(300, 'd') + "</ZONEDESCRIPTION>"));
    // Both the name and the description are cut to 254 characters.
    EXPECT_EQ(Names(kZonesKey), (std::vector<std::string>{std::string(254, 'n')}));
    EXPECT_EQ(Read(kZonesKey, std::string(254, 'n'), "ZoneDescription"), std::string(254, 'd'));

    PutZone("Keep", "", {"x"});
    // A name containing a backslash is refused, so this delete leaves Keep and its member
    // untouched.
    Command(DeleteZone("Keep\\x"));
    Command(ZoneUpdate("<ZONENAME>Keep\\y</ZONENAME>"));
    // An empty zone name stores nothing, description included.
    Command(ZoneUpdate("<ZONENAME></ZONENAME><ZONEDESCRIPTION>lost</ZONEDESCRIPTION>"));
    // Empty entries, entries with an empty GUID and GUIDs with a backslash are skipped; only
    // kGuidA is stored.
    Command(ZoneUpdate("<ZONENAME>Empty entries</ZONENAME><ZONEMEMBERS>;" + kGuidA +
                       ";;:PC;a\\b:PC;</ZONEMEMBERS>"));
    EXPECT_EQ(
        Zones(),
        (ZoneList{{"Empty entries", {kGuidA}}, {"Keep", {"x"}}, {std::string(254, 'n'), {}}}));
}

TEST_F(DirectoryCommands, MissingListKeysRaiseTheNotices) {
    auto server_key = store->OpenKey(platform::kServerKey);
    // Removing both keys makes each command meet a missing key.
    ASSERT_TRUE(platform::DeleteKeyTree(*server_key, "Clients"));
    ASSERT_TRUE(platform::DeleteKeyTree(*server_key, "Messages"));
    Command(DeleteClient(kGuidA));
    Command(CannedUpdate("Fire", "Leave"));
    std::vector<std::string> texts;
    for (const auto& notice : notifier.All()) {
        texts.push_back(notice.text);
    }
    const std::string registry(vorna::kRegistryErrorNoticeText);
    const std::string second(server::kDeleteKeyErrorText);
    // Each command raises the registry notice followed by the delete-key notice. The canned update
    // then adds one more registry notice when it streams its list.
    EXPECT_EQ(texts, (std::vector<std::string>{registry, second, registry, second,
                                               // the canned list streamed afterwards
                                               registry}));
    // The canned update does not recreate the missing Messages key.
    EXPECT_FALSE(store->OpenKey(server::kMessagesKey).has_value());
}

}  // namespace
}  // namespace vorna::test

namespace vorna::test {
namespace {

// What the audit trail says a block of commands changes.
TEST(DescribeDirectoryCommands, EveryCommandNamesItsChange) {
    using server::DirectoryChange;
    struct Case {
        std::string block;
        std::vector<DirectoryChange> changes;
    };
    // Each change is a verb, a kind and a name. A rename reads "old -> new", names are cut to 254
    // characters, and a block with no command yields no changes.
    const Case cases[] = {
        {DeleteZone("North"), {{"deleted", "zone", "North"}}},
        {DeleteSubnetZone("Lab"), {{"deleted", "subnet zone", "Lab"}}},
        {DeleteCanned("Fire"), {{"deleted", "canned message", "Fire"}}},
        {CannedUpdate("Fire", "Leave"), {{"updated", "canned message", "Fire"}}},
        {ZoneUpdate("<ZONENAME>North</ZONENAME><ZONEMEMBERS></ZONEMEMBERS>"),
         {{"updated", "zone", "North"}}},
        {ZoneUpdate("<ZONENAME>North</ZONENAME><ZONERENAME>Upper</ZONERENAME>"),
         {{"updated", "zone", "North -> Upper"}}},
        {SubnetUpdate("<ZONENAME>Lab</ZONENAME><NETWORK>10.1.0.0</NETWORK>"),
         {{"updated", "subnet zone", "Lab"}}},
        // Commands arriving together.
        {DeleteClient(kGuidA) + DeleteClient(kGuidB) + DeleteZone("A"),
         {{"deleted", "client", kGuidA}, {"deleted", "client", kGuidB}, {"deleted", "zone", "A"}}},
        {DeleteZone(std::string(300, 'z')), {{"deleted", "zone", std::string(254, 'z')}}},
        {"<VORNA><DATA>nothing</DATA></VORNA>", {}},
    };
    for (const auto& c : cases) {
        // Changes keep the order of the commands in the block.
        EXPECT_EQ(server::DescribeDirectoryCommands(c.block), c.changes) << c.block;
    }
}

}  // namespace
}  // namespace vorna::test
