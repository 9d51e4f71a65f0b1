/*
 * Makes the directory pages' decisions that need no widgets. SendDirectoryCommand turns a
 * builder's refusal or a failed send into a message through the tell callback. MembersToSave
 * merges the shown rows with stored GUIDs that the client table lacks. ParseIpv4 and
 * FormatLastContact convert field text, and FindZone and FindSubnetZone look records up by exact
 * name.
 */
#include "manager/directory_page_logic.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "common/ascii_case.hpp"
#include "common/split_string.hpp"
#include "protocol/protocol_tags.hpp"

namespace vorna::manager {

bool SendDirectoryCommand(const protocol::DirectoryCommand& command, RequestSender& sender,
                          const std::function<void(std::string_view)>& tell) {
    // A command that converts to false carries its refusal reason, and nothing is sent.
    if (!command) {
        tell(RefusalText(command.refusal));
        return false;
    }
    if (!sender.SendRequest(command.text)) {
        tell(kNotSentText);
        return false;
    }
    return true;
}

std::string_view RefusalText(protocol::DirectoryRefusal refusal) {
    using protocol::DirectoryRefusal;
    switch (refusal) {
        case DirectoryRefusal::kNone:
            return {};
        case DirectoryRefusal::kEmptyName:
            return "Please enter a name.";
        case DirectoryRefusal::kBadName:
            return "The name cannot be saved: it is empty, longer than 254 characters, or holds "
                   "one of the characters ; \\ < >.";
        case DirectoryRefusal::kTagInText:
            return "The text cannot be saved: it holds text the system uses as a tag (such as "
                   "\"</VORNA>\").";
        case DirectoryRefusal::kTooLong:
            return "The change cannot be saved: it is longer than the server accepts in one "
                   "command (a description holds at most 254 characters; a message text, or a "
                   "zone's member list, about 8,000).";
    }
    // Reached only for a value outside the listed cases, which yields an empty text.
    return {};
}

std::vector<protocol::ZoneMember> MembersToSave(const std::vector<protocol::ZoneMember>& shown,
                                                const ZoneRecord* stored,
                                                const std::vector<ClientListEntry>& clients) {
    std::vector<protocol::ZoneMember> members = shown;
    // With no stored zone, as for a new one, only the shown rows are saved.
    if (stored == nullptr) {
        return members;
    }
    std::set<std::string> known;
    for (const auto& client : clients) {
        // GUIDs are compared lowercased, so "ABC" stored and "abc" in the client table count as
        // the same client.
        known.insert(ToLowerAscii(client.guid));
    }
    for (const auto& guid : SplitString(stored->members, protocol::kListSeparator)
                                .value_or(std::vector<std::string>{})) {
        // Empty pieces from doubled or trailing separators are skipped. A stored GUID the client
        // table holds is left to the shown rows, so removing its row drops it.
        if (!guid.empty() && known.count(ToLowerAscii(guid)) == 0) {
            members.push_back({guid, {}});
        }
    }
    return members;
}

std::optional<protocol::Ipv4Octets> ParseIpv4(std::string_view text) {
    protocol::Ipv4Octets octets{};
    // Spaces, dots and underscores alone count as an empty field, so "   .   .   .   " gives
    // 0.0.0.0.
    const bool blank = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c == ' ' || c == '.' || c == '_'; });
    if (blank) {
        return octets;
    }
    std::size_t index = 0;
    int value = -1;
    // One step past the end is read as a dot, so the last octet is stored like the others.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '.';
        if (c >= '0' && c <= '9') {
            // A value of -1 means no digit yet in this octet, so "1..2.3.4" fails at its second
            // dot.
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // The check runs after each digit, so "256" fails at its third digit and long runs of
            // digits cannot overflow.
            if (value > 255) {
                return std::nullopt;
            }
        } else if (c == '.') {
            if (value < 0 || index >= octets.size()) {
                return std::nullopt;
            }
            octets[index++] = static_cast<std::uint8_t>(value);
            value = -1;
        } else if (c != ' ') {
            return std::nullopt;
        }
    }
    return index == octets.size() ? std::optional(octets) : std::nullopt;
}

std::string FormatLastContact(std::string_view t) {
    // The test takes unsigned char, which keeps isdigit defined for bytes above 127.
    if (t.size() != 14 ||
        !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::string(t);
    }
    std::string out;
    out.append(t.substr(0, 4)).append("-").append(t.substr(4, 2)).append("-");
    out.append(t.substr(6, 2)).append("  ").append(t.substr(8, 2)).append(":");
    out.append(t.substr(10, 2)).append(":").append(t.substr(12, 2));
    return out;
}

const ZoneRecord* FindZone(const DirectoryTables& tables, std::string_view name) {
    // Exact, case-sensitive match; the first record with the name wins.
    for (const auto& zone : tables.zones) {
        if (zone.name == name) {
            return &zone;
        }
    }
    return nullptr;
}

const SubnetZoneRecord* FindSubnetZone(const DirectoryTables& tables, std::string_view name) {
    for (const auto& subnet : tables.subnets) {
        if (subnet.name == name) {
            return &subnet;
        }
    }
    return nullptr;
}

}  // namespace vorna::manager
