/*
 * Keeps the zone editor's two client lists, members and others, each sorted by GUID with letter
 * case ignored. Load case-folds the zone's stored member GUIDs and splits the client table between
 * the two lists, so stored members missing from the table are dropped. Reoffer rebuilds only the
 * others from a new table, and Assign and Unassign move rows across through Move. Each client is
 * placed once, by its lower-cased GUID.
 */
#include "manager/zone_member_lists.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "common/ascii_case.hpp"
#include "common/split_string.hpp"
#include "protocol/protocol_tags.hpp"

namespace vorna::manager {

namespace {

ClientRow RowOf(const ClientListEntry& client) {
    return {client.guid, client.computer_name, client.client_version};
}

bool GuidLess(const ClientRow& a, const ClientRow& b) {
    return LessIgnoreCase(a.guid, b.guid);
}

bool Holds(const std::vector<ClientRow>& rows, const std::string& guid) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const ClientRow& row) { return SameGuid(row.guid, guid); });
}

// Moves the first row matching each GUID. For example, with from [A, B], to [C] and GUIDs [b, x],
// B leaves from and joins to, x is ignored, and to becomes [B, C]. A row whose GUID to already
// holds is only removed from from.
void Move(std::vector<ClientRow>& from, std::vector<ClientRow>& to,
          const std::vector<std::string>& guids) {
    for (const auto& guid : guids) {
        const auto it = std::find_if(from.begin(), from.end(), [&](const ClientRow& row) {
            return SameGuid(row.guid, guid);
        });
        if (it != from.end() && !Holds(to, it->guid)) {
            to.push_back(*it);
        }
        if (it != from.end()) {
            from.erase(it);
        }
    }
    std::stable_sort(to.begin(), to.end(), GuidLess);
}

}  // namespace

bool SameGuid(const std::string& a, const std::string& b) {
    return EqualsIgnoreCase(a, b);
}

void ZoneMemberLists::Load(const std::vector<ClientListEntry>& clients, const ZoneRecord* zone) {
    std::unordered_set<std::string> member_guids;
    if (zone != nullptr) {
        // A members text that cannot be split counts as no members.
        for (const auto& guid : SplitString(zone->members, protocol::kListSeparator)
                                    .value_or(std::vector<std::string>{})) {
            member_guids.insert(ToLowerAscii(guid));
        }
    }
    members_.clear();
    others_.clear();
    std::unordered_set<std::string> placed;
    for (const auto& client : clients) {
        std::string key = ToLowerAscii(client.guid);
        // The first client wins when two GUIDs differ only in case.
        if (placed.insert(key).second) {
            (member_guids.count(key) != 0 ? members_ : others_).push_back(RowOf(client));
        }
    }
    std::stable_sort(members_.begin(), members_.end(), GuidLess);
    std::stable_sort(others_.begin(), others_.end(), GuidLess);
}

void ZoneMemberLists::Reoffer(const std::vector<ClientListEntry>& clients) {
    // Seeded with the members, which stay as they are even when they are missing from the new
    // table.
    std::unordered_set<std::string> placed;
    for (const auto& row : members_) {
        placed.insert(ToLowerAscii(row.guid));
    }
    others_.clear();
    for (const auto& client : clients) {
        if (placed.insert(ToLowerAscii(client.guid)).second) {
            others_.push_back(RowOf(client));
        }
    }
    std::stable_sort(others_.begin(), others_.end(), GuidLess);
}

void ZoneMemberLists::Assign(const std::vector<std::string>& guids) {
    Move(others_, members_, guids);
}

void ZoneMemberLists::Unassign(const std::vector<std::string>& guids) {
    Move(members_, others_, guids);
}

std::vector<protocol::ZoneMember> ZoneMemberLists::Shown() const {
    std::vector<protocol::ZoneMember> shown;
    for (const auto& row : members_) {
        shown.push_back({row.guid, row.computer_name});
    }
    return shown;
}

}  // namespace vorna::manager
