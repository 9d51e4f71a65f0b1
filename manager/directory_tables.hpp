// The console's copy of the server's directory: alert zones, subnet zones, canned
// messages and clients, as the server streams them after a logon and after each change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorna::manager {

// Widths (characters kept) of the record fields; the server's records are of these sizes.
inline constexpr std::size_t kZoneNameWidth = 255;
inline constexpr std::size_t kZoneDescriptionWidth = 256;
inline constexpr std::size_t kZoneMembersWidth = 65534;
inline constexpr std::size_t kNetworkWidth = 19;
inline constexpr std::size_t kNetmaskWidth = 24;
inline constexpr std::size_t kClientGuidWidth = 255;
inline constexpr std::size_t kComputerNameWidth = 1023;
inline constexpr std::size_t kClientVersionWidth = 9;
inline constexpr std::size_t kLastContactWidth = 15;
inline constexpr std::size_t kLastUserWidth = 254;
inline constexpr std::size_t kCannedNameWidth = 255;
inline constexpr std::size_t kCannedTextWidth = 65535;
// A record's inner text is cut to this before its fields are taken.
inline constexpr std::size_t kRecordWorkWidth = 65535;
// No list of the directory holds more records than this, whatever a count says.
inline constexpr std::size_t kMaxListCount = 65535;

struct ZoneRecord {
    std::string name;
    std::string description;
    std::string members;  // member GUIDs separated by ";"
    bool operator==(const ZoneRecord&) const = default;
};

struct SubnetZoneRecord {
    std::string name;
    std::string description;
    std::string network;
    std::string netmask;
    bool operator==(const SubnetZoneRecord&) const = default;
};

struct CannedRecord {
    std::string name;
    std::string text;
    bool operator==(const CannedRecord&) const = default;
};

struct ClientListEntry {
    std::string guid;
    std::string computer_name;
    std::string client_version;
    std::string last_contact;  // 14 digits, UTC
    std::string last_user;
    bool operator==(const ClientListEntry&) const = default;
};

// Each list holds the records received since its last count, in arrival order; the
// count is what the server announced (capped at kMaxListCount). Records are appended as
// they come, so a count alone never allocates.
struct DirectoryTables {
    std::vector<ZoneRecord> zones;
    std::size_t zone_count = 0;
    std::vector<SubnetZoneRecord> subnets;
    std::size_t subnet_count = 0;
    std::vector<CannedRecord> canned;
    std::vector<ClientListEntry> clients;
    std::size_t client_count = 0;
};

}  // namespace vorna::manager
