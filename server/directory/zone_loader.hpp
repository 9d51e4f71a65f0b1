// Reading the recipients an alert names: the members of its alert zones and the
// networks of its subnet zones, from the directory in the settings store.
#pragma once

#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/trace.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vorna::server {

// The members of the zones named in one alert, in list order; a member of several
// zones appears once per zone, a zone named twice is read once. Grows as needed (no
// fixed slot count).
struct MemberTable {
    std::vector<std::string> members;  // client GUIDs
    std::size_t zone_count = 0;        // names in the alert's zone list
    bool email = false;                // the list held the e-mail marker
    // The same GUIDs for the recipient choice: one look-up per connection instead of a
    // walk over every member (compared exactly, letter case included).
    std::unordered_set<std::string> member_set;

    bool HasMember(const std::string& guid) const { return member_set.contains(guid); }
};

struct SubnetZone {
    std::string network;  // dotted text, at most 19 characters
    std::string netmask;
};
using SubnetZoneTable = std::vector<SubnetZone>;

// zone_list: the AlertZone value (names separated by ";"). A missing zone raises the
// registry error notice and adds nothing.
MemberTable LoadZoneMembers(platform::RegistryStore& store, std::string_view zone_list,
                            platform::Notifier& notifier, const Trace& trace);

// subnet_list: the AlertSubnet value. One record per name, empty for a missing zone.
SubnetZoneTable LoadSubnetZones(platform::RegistryStore& store, std::string_view subnet_list,
                                platform::Notifier& notifier, const Trace& trace);

// Removes the member entry named exactly `guid` (case-sensitive) from every zone.
void DeleteClientFromZoneData(platform::RegistryStore& store, std::string_view guid,
                              platform::Notifier& notifier, const Trace& trace);

}  // namespace vorna::server
