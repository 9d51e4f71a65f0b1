// Builders for the UPDATE and DELETE commands a manager sends to change the directory:
// zones, subnet zones, canned messages and client records.
//
// Nothing on the wire is escaped and the server treats each receive as one unit, so the
// builders refuse, rather than cut, what a person typed when the server would store
// something else: a name the store cannot hold as one key, text that looks like a tag,
// and a command longer than one server block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::protocol {

// Widest name or description the server keeps whole.
inline constexpr std::size_t kDirectoryNameWidth = 254;

enum class DirectoryRefusal {
    kNone,
    kEmptyName,  // nothing to name the record with
    kBadName,    // longer than kDirectoryNameWidth, or holds ';', '\', '<', '>' or NUL
    kTagInText,  // a description or text holds '<' before a letter or '/', or the end marker
    kTooLong,    // the command is longer than one server block
};

struct DirectoryCommand {
    DirectoryRefusal refusal = DirectoryRefusal::kNone;
    std::string text;  // the whole command when refusal is kNone
    explicit operator bool() const { return refusal == DirectoryRefusal::kNone; }
};

struct ZoneMember {
    std::string guid;
    std::string computer_name;  // sent after ":" for the reader's sake; the server ignores it
};

// "<VORNA><DATA><UPDATE><ZONE><ZONENAME>..</ZONENAME><ZONEDESCRIPTION>..</ZONEDESCRIPTION>
// <ZONEMEMBERS>guid:name;guid:name</ZONEMEMBERS></ZONE></UPDATE></DATA></VORNA>".
// A computer name is cut before any ';', '<' or end marker (it comes from a peer). When
// the names would make the command too long, the members go as GUIDs alone; a member
// GUID that is not a key name refuses the command as kBadName.
DirectoryCommand BuildZoneUpdate(std::string_view name, std::string_view description,
                                 const std::vector<ZoneMember>& members);
DirectoryCommand BuildZoneDelete(std::string_view name);

// Network and netmask are four octets, first octet first, written "%d.%d.%d.%d".
using Ipv4Octets = std::array<std::uint8_t, 4>;
std::string FormatIpv4(const Ipv4Octets& octets);
DirectoryCommand BuildSubnetZoneUpdate(std::string_view name, std::string_view description,
                                       const Ipv4Octets& network, const Ipv4Octets& netmask);
DirectoryCommand BuildSubnetZoneDelete(std::string_view name);

// The text may span lines; it is refused, never cut, when the command would not fit.
DirectoryCommand BuildCannedUpdate(std::string_view name, std::string_view text);
DirectoryCommand BuildCannedDelete(std::string_view name);

// "<VORNA><DATA><DELETE><GUID>..</GUID></DELETE></DATA></VORNA>"; a GUID holding ':' is
// refused too.
DirectoryCommand BuildClientDelete(std::string_view guid);

// The longest canned text that still fits one block under `name`.
std::size_t CannedTextRoom(std::string_view name);

}  // namespace vorna::protocol
