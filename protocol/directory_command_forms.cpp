/*
 * Builds the directory commands for the server: updates and deletes of zones, subnet zones and
 * canned messages, and the delete of a client. Each builder checks names and free text first and
 * returns a DirectoryCommand holding either a refusal reason and no text, or the finished command.
 * All text passes through Fitted, which refuses anything over kServerBlockMax; a zone update too
 * long with computer names is rebuilt with GUIDs alone.
 */
#include "protocol/directory_command_forms.hpp"

#include <cctype>

#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::protocol {

namespace {

constexpr std::string_view kUpdateOpen = "<VORNA><DATA><UPDATE>";
constexpr std::string_view kUpdateClose = "</UPDATE></DATA></VORNA>";
constexpr std::string_view kDeleteOpen = "<VORNA><DATA><DELETE>";
constexpr std::string_view kDeleteClose = "</DELETE></DATA></VORNA>";

// Wraps the value in the element's open and close tags without changing it.
void AppendElement(std::string& out, std::string_view name, std::string_view value) {
    out += OpenTag(name);
    out += value;
    out += CloseTag(name);
}

// A name becomes a store key and an entry of ";"-separated lists.
DirectoryRefusal CheckName(std::string_view name) {
    // Without this check an empty name would pass every test below.
    if (name.empty()) {
        return DirectoryRefusal::kEmptyName;
    }
    // The explicit length 5 puts the NUL into the set; a plain literal would end at it. ';' and
    // '\' would split a list entry or a key path.
    if (name.size() > kDirectoryNameWidth ||
        name.find_first_of(std::string_view(";\\<>\0", 5)) != std::string_view::npos ||
        Contains(name, kEndMarker)) {
        return DirectoryRefusal::kBadName;
    }
    return DirectoryRefusal::kNone;
}

// Free text may hold '<' (as in "temperature < 5"), but nothing that reads as a tag.
bool LooksLikeTag(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        // Only a '<' followed by '/' or a letter counts: "temperature < 5" and "<5" pass, "<b" and
        // "</x" do not, and a '<' at the very end passes.
        if (at + 1 < text.size() &&
            (text[at + 1] == '/' || std::isalpha(static_cast<unsigned char>(text[at + 1])))) {
            return true;
        }
    }
    return Contains(text, kEndMarker);
}

DirectoryCommand Refused(DirectoryRefusal why) {
    return DirectoryCommand{why, {}};
}

DirectoryCommand Fitted(std::string text) {
    // This size check is the only refusal Fitted makes, always as kTooLong.
    if (text.size() > kServerBlockMax) {
        return Refused(DirectoryRefusal::kTooLong);
    }
    return DirectoryCommand{DirectoryRefusal::kNone, std::move(text)};
}

// The delete forms: prefix, the name, suffix.
DirectoryCommand BuildDelete(std::string_view name, std::string_view container,
                             std::string_view name_element) {
    if (const auto why = CheckName(name); why != DirectoryRefusal::kNone) {
        return Refused(why);
    }
    std::string out(kDeleteOpen);
    // An empty container puts the name element directly inside DELETE, as the client delete does.
    if (!container.empty()) {
        out += OpenTag(container);
    }
    AppendElement(out, name_element, name);
    if (!container.empty()) {
        out += CloseTag(container);
    }
    out += kDeleteClose;
    return Fitted(std::move(out));
}

std::string_view PeerText(std::string_view value) {
    // Peer computer names are cut, not refused, at the first ';' or '<' and at the end marker, so
    // a name cannot split the member list; no width applies.
    value = value.substr(0, value.find_first_of(";<"));
    return value.substr(0, value.find(kEndMarker));
}

// Entries are joined by kListSeparator; with names each entry is the GUID, kFieldSeparator, then
// the cut computer name.
std::string MemberList(const std::vector<ZoneMember>& members, bool with_names) {
    std::string list;
    for (const auto& member : members) {
        if (!list.empty()) {
            list += kListSeparator;
        }
        list += member.guid;
        if (with_names) {
            list += kFieldSeparator;
            list += PeerText(member.computer_name);
        }
    }
    return list;
}

std::string ZoneUpdateText(std::string_view name, std::string_view description,
                           std::string_view members) {
    std::string out(kUpdateOpen);
    out += OpenTag(element::kZone);
    AppendElement(out, element::kZoneName, name);
    AppendElement(out, element::kZoneDescription, description);
    AppendElement(out, element::kZoneMembers, members);
    out += CloseTag(element::kZone);
    out += kUpdateClose;
    return out;
}

DirectoryRefusal CheckDescription(std::string_view description) {
    if (description.size() > kDirectoryNameWidth) {
        return DirectoryRefusal::kTooLong;
    }
    return LooksLikeTag(description) ? DirectoryRefusal::kTagInText : DirectoryRefusal::kNone;
}

}  // namespace

DirectoryCommand BuildZoneUpdate(std::string_view name, std::string_view description,
                                 const std::vector<ZoneMember>& members) {
    if (const auto why = CheckName(name); why != DirectoryRefusal::kNone) {
        return Refused(why);
    }
    if (const auto why = CheckDescription(description); why != DirectoryRefusal::kNone) {
        return Refused(why);
    }
    // An empty GUID also ends here as kBadName; a GUID holding the field separator would read as a
    // GUID plus a name.
    for (const auto& member : members) {
        if (CheckName(member.guid) != DirectoryRefusal::kNone ||
            Contains(member.guid, kFieldSeparator)) {
            return Refused(DirectoryRefusal::kBadName);
        }
    }
    auto command = Fitted(ZoneUpdateText(name, description, MemberList(members, true)));
    // Dropping the names keeps every GUID; if even that does not fit, the kTooLong refusal is
    // returned.
    if (!command) {
        command = Fitted(ZoneUpdateText(name, description, MemberList(members, false)));
    }
    return command;
}

DirectoryCommand BuildZoneDelete(std::string_view name) {
    return BuildDelete(name, element::kZone, element::kZoneName);
}

std::string FormatIpv4(const Ipv4Octets& octets) {
    std::string out;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        if (i > 0) {
            out += '.';
        }
        out += std::to_string(octets[i]);
    }
    return out;
}

DirectoryCommand BuildSubnetZoneUpdate(std::string_view name, std::string_view description,
                                       const Ipv4Octets& network, const Ipv4Octets& netmask) {
    if (const auto why = CheckName(name); why != DirectoryRefusal::kNone) {
        return Refused(why);
    }
    if (const auto why = CheckDescription(description); why != DirectoryRefusal::kNone) {
        return Refused(why);
    }
    // The addresses need no check: they are written as digits and dots only.
    std::string out(kUpdateOpen);
    out += OpenTag(element::kSubnetZone);
    AppendElement(out, element::kZoneName, name);
    AppendElement(out, element::kZoneDescription, description);
    AppendElement(out, element::kNetwork, FormatIpv4(network));
    AppendElement(out, element::kNetmask, FormatIpv4(netmask));
    out += CloseTag(element::kSubnetZone);
    out += kUpdateClose;
    return Fitted(std::move(out));
}

DirectoryCommand BuildSubnetZoneDelete(std::string_view name) {
    return BuildDelete(name, element::kSubnetZone, element::kZoneName);
}

namespace {
std::string CannedUpdateText(std::string_view name, std::string_view text) {
    std::string out(kUpdateOpen);
    out += OpenTag(element::kCanned);
    AppendElement(out, element::kCannedName, name);
    AppendElement(out, element::kCannedMessage, text);
    out += CloseTag(element::kCanned);
    out += kUpdateClose;
    return out;
}
}  // namespace

DirectoryCommand BuildCannedUpdate(std::string_view name, std::string_view text) {
    if (const auto why = CheckName(name); why != DirectoryRefusal::kNone) {
        return Refused(why);
    }
    // The text has no width check of its own; only the whole command's size limits it.
    if (LooksLikeTag(text)) {
        return Refused(DirectoryRefusal::kTagInText);
    }
    return Fitted(CannedUpdateText(name, text));
}

std::size_t CannedTextRoom(std::string_view name) {
    // The frame is the whole command built with empty text. Example: a 150-byte frame leaves
    // kServerBlockMax - 150; a frame at or past the limit leaves 0. The name is not checked here.
    const std::size_t frame = CannedUpdateText(name, {}).size();
    return frame < kServerBlockMax ? kServerBlockMax - frame : 0;
}

DirectoryCommand BuildCannedDelete(std::string_view name) {
    return BuildDelete(name, element::kCanned, element::kCannedName);
}

DirectoryCommand BuildClientDelete(std::string_view guid) {
    // A GUID holding the field separator is refused as kBadName before the common name checks run.
    if (Contains(guid, kFieldSeparator)) {
        return Refused(DirectoryRefusal::kBadName);
    }
    return BuildDelete(guid, {}, element::kGuid);
}

}  // namespace vorna::protocol
