/*
 * Folds each directory stream message into the tables that DirectoryParser keeps, and reports
 * progress and refresh needs through ParseOutcome. A message may carry a count, a record or both.
 * Each list parser checks for its own elements, so one call can touch several lists. A count
 * resets its list, and records are then appended only while the list holds fewer than the count,
 * so extra records are dropped. Clients and zones add a progress text for each record, then Ready
 * and a refresh on completion; subnet zones only publish on completion; canned messages rebuild
 * their whole list from one message.
 */
#include "manager/directory_parser.hpp"

#include <algorithm>
#include <optional>

#include "common/leading_int.hpp"
#include "common/split_string.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::manager {

namespace el = vorna::protocol::element;

namespace {

// Counts are read from at most this many characters.
constexpr std::size_t kCountTextWidth = 254;

// substr clamps, so text shorter than the width is kept whole.
std::string Cut(std::string_view text, std::size_t width) {
    return std::string(text.substr(0, width));
}

std::string Field(std::string_view block, std::string_view element, std::size_t width) {
    // A missing element gives an empty field.
    return Cut(protocol::ExtractValue(block, element).value_or(""), width);
}

// The inner text of a record, cut as the work buffer would cut it.
std::optional<std::string_view> Record(std::string_view message, std::string_view element) {
    auto inner = protocol::ExtractValue(message, element);
    if (!inner) {
        return std::nullopt;
    }
    // A missing element gives nullopt, not an empty record.
    return inner->substr(0, kRecordWorkWidth);
}

}  // namespace

std::string ProgressText(std::string_view list, std::size_t done, std::size_t count) {
    // Callers call this only after a record has been accepted below the count, so count is at
    // least 1 here. Example: done 1 of 3 gives 33.
    const auto percent =
        static_cast<int>(static_cast<double>(done) / static_cast<double>(count) * 100.0);
    return "Populating data (" + std::string(list) + ")..." + std::to_string(percent) +
           "% complete.\r\n";
}

std::size_t ParseListCount(std::string_view text) {
    // Zero or negative gives 0; 70000 gives kMaxListCount, 65535.
    const int value = LeadingInt(text.substr(0, kCountTextWidth));
    if (value <= 0) {
        return 0;
    }
    return std::min(static_cast<std::size_t>(value), kMaxListCount);
}

ParseOutcome DirectoryParser::ParseDirectoryMessage(std::string_view message) {
    ParseOutcome outcome;
    // Each parser looks only for its own elements, so this order decides only the order of the
    // status texts.
    ParseClients(message, outcome);
    ParseZones(message, outcome);
    ParseSubnetZone(message, outcome);
    ParseCanned(message, outcome);
    return outcome;
}

void DirectoryParser::ParseClients(std::string_view message, ParseOutcome& outcome) {
    if (auto count = protocol::ExtractValue(message, el::kClientCount)) {
        // A count starts the list over, dropping the old records and freeing their memory; an
        // announced empty list is published at once.
        tables_.client_count = ParseListCount(*count);
        tables_.clients.clear();
        tables_.clients.shrink_to_fit();
        if (tables_.client_count == 0) {
            outcome.publish = true;
        }
    }
    auto inner = Record(message, el::kClient);
    // Records beyond the count are dropped, and so are records that arrive before any count, since
    // the count is then 0.
    if (!inner || tables_.clients.size() >= tables_.client_count) {
        return;  // no record, or no slot left for it
    }
    ClientListEntry entry;
    // A record that does not split gives no pieces, yet an entry with every field empty is still
    // added.
    const auto pieces =
        SplitString(*inner, protocol::kFieldSeparator).value_or(std::vector<std::string>{});
    std::string* fields[] = {&entry.guid, &entry.computer_name, &entry.client_version,
                             &entry.last_contact, &entry.last_user};
    const std::size_t widths[] = {kClientGuidWidth, kComputerNameWidth, kClientVersionWidth,
                                  kLastContactWidth, kLastUserWidth};
    // Missing trailing fields stay empty, and pieces after the fifth are ignored.
    for (std::size_t i = 0; i < pieces.size() && i < std::size(fields); ++i) {
        *fields[i] = Cut(pieces[i], widths[i]);
    }
    tables_.clients.push_back(std::move(entry));
    outcome.status_texts.push_back(
        ProgressText("clients", tables_.clients.size(), tables_.client_count));
    // Example: with a count of 4, the fourth record adds "100% complete" and then "Ready.", and
    // sets both flags.
    if (tables_.clients.size() == tables_.client_count) {
        outcome.status_texts.emplace_back(kReadyStatus);
        outcome.refresh = true;
        outcome.publish = true;
    }
}

void DirectoryParser::ParseZones(std::string_view message, ParseOutcome& outcome) {
    if (auto count = protocol::ExtractValue(message, el::kZoneCount)) {
        tables_.zone_count = ParseListCount(*count);
        tables_.zones.clear();
        tables_.zones.shrink_to_fit();
        if (tables_.zone_count == 0) {
            outcome.publish = true;
        }
    }
    auto inner = Record(message, el::kZone);
    if (!inner || tables_.zones.size() >= tables_.zone_count) {
        return;
    }
    // Name, description and members are separate elements inside the record, each cut to its own
    // width.
    tables_.zones.push_back({Field(*inner, el::kZoneName, kZoneNameWidth),
                             Field(*inner, el::kZoneDescription, kZoneDescriptionWidth),
                             Field(*inner, el::kZoneMembers, kZoneMembersWidth)});
    outcome.status_texts.push_back(ProgressText("zones", tables_.zones.size(), tables_.zone_count));
    if (tables_.zones.size() == tables_.zone_count) {
        outcome.status_texts.emplace_back(kReadyStatus);
        outcome.refresh = true;
        outcome.publish = true;
    }
}

void DirectoryParser::ParseSubnetZone(std::string_view message, ParseOutcome& outcome) {
    // Subnet messages are recognised by this element; the count and the record fields are read
    // from the whole message.
    if (!protocol::HasElement(message, el::kSubnetZone)) {
        return;
    }
    if (auto count = protocol::ExtractValue(message, el::kSubnetCount)) {
        tables_.subnet_count = ParseListCount(*count);
        tables_.subnets.clear();
        tables_.subnets.shrink_to_fit();
        if (tables_.subnet_count == 0) {
            outcome.publish = true;
        }
    }
    // A record is complete with its netmask; a count message carries none.
    if (!protocol::HasElement(message, el::kNetmask) ||
        tables_.subnets.size() >= tables_.subnet_count) {
        return;
    }
    // A subnet record's fields are not nested in a record element, so they are read from the
    // message itself, cut to the record width.
    const std::string_view whole = message.substr(0, kRecordWorkWidth);
    tables_.subnets.push_back({Field(whole, el::kZoneName, kZoneNameWidth),
                               Field(whole, el::kZoneDescription, kZoneDescriptionWidth),
                               Field(whole, el::kNetwork, kNetworkWidth),
                               Field(whole, el::kNetmask, kNetmaskWidth)});
    // Subnets get no progress texts; the list is only published once complete.
    if (tables_.subnets.size() == tables_.subnet_count) {
        outcome.publish = true;
    }
}

void DirectoryParser::ParseCanned(std::string_view message, ParseOutcome& outcome) {
    if (!protocol::HasElement(message, el::kCannedInfo)) {
        return;
    }
    auto count_text = protocol::ExtractValue(message, el::kCannedCount);
    // A canned-info message without a count leaves the list as it was.
    if (!count_text) {
        return;
    }
    const std::size_t count = ParseListCount(*count_text);
    // Unlike the other lists, the count and all records come in one message, so the list is
    // rebuilt from it alone.
    tables_.canned.clear();
    tables_.canned.shrink_to_fit();
    const std::string open = protocol::OpenTag(el::kCanned);
    const std::string close = protocol::CloseTag(el::kCanned);
    std::size_t from = 0;
    // Records that are announced but missing are not made up.
    while (tables_.canned.size() < count) {
        // The search starts after the previous record, so records are taken in message order.
        const auto start = message.find(open, from);
        if (start == std::string_view::npos) {
            break;
        }
        const auto inner_start = start + open.size();
        const auto end = message.find(close, inner_start);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view inner =
            message.substr(inner_start, end - inner_start).substr(0, kRecordWorkWidth);
        tables_.canned.push_back({Field(inner, el::kCannedName, kCannedNameWidth),
                                  Field(inner, el::kCannedText, kCannedTextWidth)});
        // The next open tag is searched from this close tag onward.
        from = end;
    }
    // Published even when fewer records than announced were found.
    outcome.publish = true;
}

}  // namespace vorna::manager
