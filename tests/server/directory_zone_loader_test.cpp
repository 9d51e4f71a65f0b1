// The recipients an alert names: zone members, subnet zone networks, and the removal
// of a deleted client from every zone.
#include "server/directory/zone_loader.hpp"
#include "tests/server/directory_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_set>

namespace vorna::test {
namespace {

using server::kSubnetsKey;
using Strings = std::vector<std::string>;

using ZoneLoader = DirectoryFixture;

TEST_F(ZoneLoader, MembersOfTheNamedZonesInListOrder) {
    PutZone("A", "", {"a2", "a1"});
    PutZone("C", "", {"c1", "a1"});
    struct Case {
        const char* list;
        Strings members;
        std::size_t zones;
        bool email;
        std::size_t notices;
    };
    const Case cases[] = {
        {"C;A", {"a1", "c1", "a1", "a2"}, 2, false, 0},
        {"A;B", {"a1", "a2"}, 2, false, 1},  // B is not stored: one notice
        {"<e-mail BROADCAST>", {}, 1, true, 0},
        {"a;<e-mail BROADCAST>", {"a1", "a2"}, 2, true, 0},
        // Empty names (a doubled or trailing ";") name no zone and never the list itself.
        {"A;;", {"a1", "a2"}, 3, false, 0},
        {"A\\a1", {}, 1, false, 1},
        // A zone named again (in any letter case) is read once; a missing one warns once.
        {"A;a;C;A", {"a1", "a2", "a1", "c1"}, 4, false, 0},
        {"B;b", {}, 2, false, 1},
    };
    for (const auto& c : cases) {
        notifier.Clear();
        const auto table = server::LoadZoneMembers(*store, c.list, notifier, trace);
        EXPECT_EQ(table.members, c.members) << c.list;
        EXPECT_EQ(table.member_set,
                  std::unordered_set<std::string>(c.members.begin(), c.members.end()))
            << c.list;
        EXPECT_EQ(table.zone_count, c.zones) << c.list;
        EXPECT_EQ(table.email, c.email) << c.list;
        EXPECT_EQ(notifier.Count(), c.notices) << c.list;
    }
}

TEST_F(ZoneLoader, MoreThan2048MembersAreAllLoaded) {
    for (const char* zone : {"Big", "Other"}) {
        auto key = Put(server::kZonesKey, zone, {});
        platform::RegistryStore::Transaction batch(*store);
        for (int i = 0; i < 1500; ++i) {
            char guid[33];
            std::snprintf(guid, sizeof guid, "%032d", i);
            ASSERT_TRUE(key.CreateSubkey(guid).has_value());
        }
        ASSERT_TRUE(batch.Commit());
    }
    const auto table = server::LoadZoneMembers(*store, "Big;Other", notifier, trace);
    ASSERT_EQ(table.members.size(), 3000u);
    EXPECT_EQ(table.members[1499], "00000000000000000000000000001499");
    EXPECT_EQ(table.members[1500], "00000000000000000000000000000000");
}

TEST_F(ZoneLoader, SubnetZonesOnePerNameEmptyWhenMissing) {
    Put(kSubnetsKey, "Lab", {{"Network", "10.1.0.0"}, {"Netmask", "255.255.0.0"}});
    Put(kSubnetsKey, "Long", {{"Network", "192.168.100.100/extra"}});
    const auto table = server::LoadSubnetZones(*store, "Gone;lab;Long", notifier, trace);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].network, "");
    EXPECT_EQ(table[1].network, "10.1.0.0");
    EXPECT_EQ(table[1].netmask, "255.255.0.0");
    EXPECT_EQ(table[2].network, "192.168.100.100/ext");  // cut to 19 characters
    EXPECT_EQ(table[2].netmask, "");
    EXPECT_EQ(notifier.Count(), 1u);
}

TEST_F(ZoneLoader, DeletedClientLeavesEveryZone) {
    const std::string guid = "0123456789abcdef0123456789abcdef";
    std::string upper = guid;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A zone with a long name after one whose last member has a short name.
    PutZone("A", "", {"b", guid});
    PutZone("B", "", {"z"});
    PutZone("C" + std::string(200, 'c'), "", {guid});
    PutZone("D", "", {guid, "other"});
    PutZone("E", "", {upper});  // spelt differently: not the same member
    server::DeleteClientFromZoneData(*store, guid, notifier, trace);
    EXPECT_EQ(Zones(), (ZoneList{
                           {"A", {"b"}},
                           {"B", {"z"}},
                           {"C" + std::string(200, 'c'), {}},
                           {"D", {"other"}},
                           {"E", {upper}},
                       }));
    EXPECT_EQ(notifier.Count(), 0u);
}

}  // namespace
}  // namespace vorna::test
