/*
 * Builds the messages of the directory stream from the store. Subnet zones and canned messages
 * each go out as whole lists, while zones and clients go out as a count followed by one message
 * per entry. Each list's subkey names are read once, and entries are then opened one by one. An
 * entry that has gone since the names were read is still sent, with empty fields, so it still
 * fills its place in the count. The zone and client steps are separate functions so a caller can
 * send entries a part at a time. StreamZones and StreamClients send them all at once.
 */
#include "server/directory/directory_stream.hpp"

#include <string>
#include <vector>

namespace vorna::server {

namespace {

// Sent before each zone count and each client count.
constexpr std::string_view kModeAnnouncement = "<VORNA><MODE>DATASTREAM</MODE></VORNA>";

constexpr std::string_view kSubnetCountHead = "<VORNA><DATA><SUBNETZONE><SUBNETCOUNT>";
constexpr std::string_view kSubnetCountTail = "</SUBNETCOUNT></SUBNETZONE></DATA></VORNA>";
constexpr std::string_view kSubnetHead = "<VORNA><DATA><SUBNETZONE><ZONENAME>";
constexpr std::string_view kSubnetDescription = "</ZONENAME><ZONEDESCRIPTION>";
constexpr std::string_view kSubnetNetwork = "</ZONEDESCRIPTION><NETWORK>";
constexpr std::string_view kSubnetNetmask = "</NETWORK><NETMASK>";
constexpr std::string_view kSubnetTail = "</NETMASK></SUBNETZONE></DATA></VORNA>";

constexpr std::string_view kCannedHead = "<VORNA><DATA><CANNEDINFO><CANNEDCOUNT>";
constexpr std::string_view kCannedCountEnd = "</CANNEDCOUNT>";
constexpr std::string_view kCannedRecordHead = "<CANNED><CANNEDNAME>";
constexpr std::string_view kCannedRecordText = "</CANNEDNAME><CANNEDTEXT>";
constexpr std::string_view kCannedRecordTail = "</CANNEDTEXT></CANNED>";
constexpr std::string_view kCannedTail = "</CANNEDINFO></DATA></VORNA>";
// Shorter texts are sent empty.
constexpr std::size_t kCannedTextMinimum = 2;

constexpr std::string_view kZoneCountHead = "<VORNA><DATA><ZONECOUNT>";
constexpr std::string_view kZoneCountTail = "</ZONECOUNT></DATA></VORNA>";
constexpr std::string_view kZoneHead = "<VORNA><DATA><ZONE><ZONENAME>";
constexpr std::string_view kZoneDescription = "</ZONENAME><ZONEDESCRIPTION>";
constexpr std::string_view kZoneMembers = "</ZONEDESCRIPTION><ZONEMEMBERS>";
constexpr std::string_view kZoneTail = "</ZONEMEMBERS></ZONE></DATA></VORNA>";

constexpr std::string_view kClientCountHead = "<VORNA><DATA><CLIENTCOUNT>";
constexpr std::string_view kClientCountTail = "</CLIENTCOUNT></DATA></VORNA>";
constexpr std::string_view kClientHead = "<VORNA><DATA><CLIENT>";
constexpr std::string_view kClientTail = "</CLIENT></DATA></VORNA>";

// Each piece must convert to string_view. The reserve of the summed lengths lets the appends fit
// in one allocation.
template <typename... Pieces>
std::string Join(const Pieces&... pieces) {
    std::string text;
    text.reserve((std::string_view(pieces).size() + ...));
    (text.append(pieces), ...);
    return text;
}

// The names below a list key (after the notice when it cannot be opened).
std::vector<std::string> ListNames(const DirectoryContext& context, std::string_view list_key,
                                   std::optional<platform::RegistryKey>& list) {
    // `list` is an out parameter so callers can open entries below it. When the open fails the
    // notice is shown and no names come back, so no entry is ever opened through an empty `list`.
    list = OpenDirectoryKey(context, list_key);
    return list ? list->SubkeyNames() : std::vector<std::string>{};
}

std::optional<platform::RegistryKey> OpenEntry(const DirectoryContext& context,
                                               const std::optional<platform::RegistryKey>& list,
                                               std::string_view name) {
    // Dereferences `list` unchecked. Callers reach this only while looping over names, which are
    // empty whenever `list` did not open.
    auto key = list->OpenSubkey(name, platform::RegistryAccess::Read);
    if (!key) {
        ShowRegistryErrorNotice(context.notifier);  // gone since the names were read
    }
    return key;
}

// A value's text: its stored bytes without one trailing NUL (written with or without).
std::string_view StoredText(std::string_view data) {
    // Only one trailing NUL is removed: "PC1\0" gives "PC1", and "PC1\0\0" gives "PC1\0".
    if (!data.empty() && data.back() == '\0') {
        data.remove_suffix(1);
    }
    return data;
}

// A client line's fields are split on ":" by the console, and a "<" could close the
// record early: a field (all of them come from client registrations) ends before either.
std::string_view ClientField(std::string_view text) {
    // Example: "Lab:2" gives "Lab", and "a<b" gives "a". Text holding neither character comes back
    // whole, because substr(0, npos) keeps all of it.
    return text.substr(0, text.find_first_of(":<"));
}

}  // namespace

void StreamSubnetZones(const DirectoryContext& context, const MessageSink& send) {
    std::optional<platform::RegistryKey> list;
    const auto names = ListNames(context, kSubnetsKey, list);
    context.trace(kTraceAll, "Streaming ", names.size(), " subnet zones\n");
    // The count is the number of names read. Each name then yields exactly one message, so the
    // count and the entries agree.
    send(Join(kSubnetCountHead, std::to_string(names.size()), kSubnetCountTail));
    for (const auto& name : names) {
        std::string description, network, netmask;
        if (const auto zone = OpenEntry(context, list, name)) {
            description = ReadCut(*zone, kZoneDescriptionValue, kDescriptionWidth);
            network = ReadCut(*zone, kNetworkValue, kAddressWidth);
            netmask = ReadCut(*zone, kNetmaskValue, kAddressWidth);
        }
        send(Join(kSubnetHead, CutTo(name, kNameWidth), kSubnetDescription, description,
                  kSubnetNetwork, network, kSubnetNetmask, netmask, kSubnetTail));
    }
}

void StreamCannedMessages(const DirectoryContext& context, const MessageSink& send) {
    std::optional<platform::RegistryKey> list;
    const auto names = ListNames(context, kMessagesKey, list);
    std::vector<std::string> records;
    // The count can only shrink, so its length now bounds the one sent.
    std::size_t length = kCannedHead.size() + std::to_string(names.size()).size() +
                         kCannedCountEnd.size() + kCannedTail.size();
    for (const auto& name : names) {
        std::string text;
        if (const auto message = OpenEntry(context, list, name)) {
            text = ReadCut(*message, kMessageTextValue, kTextWidth);
        }
        if (text.size() < kCannedTextMinimum) {
            text.clear();
        }
        std::string record = Join(kCannedRecordHead, CutTo(name, kNameWidth), kCannedRecordText,
                                  text, kCannedRecordTail);
        // The list stops at the first record that does not fit, and later, shorter records are not
        // tried. The trace tells how many were left out.
        if (length + record.size() > kStreamMessageMax) {
            context.trace(kTraceBasic, "Canned message list too long for one message: ",
                          names.size() - records.size(), " of ", names.size(),
                          " messages left out\n");
            break;
        }
        length += record.size();
        records.push_back(std::move(record));
    }
    // The count sent is the number of records that fit. Example: 12 names of which 9 fit sends
    // "9".
    std::string message = Join(kCannedHead, std::to_string(records.size()), kCannedCountEnd);
    for (const auto& record : records) {
        message += record;
    }
    message += kCannedTail;
    context.trace(kTraceAll, "Streaming ", records.size(), " canned messages\n");
    send(message);
}

std::vector<std::string> ZoneNames(const DirectoryContext& context,
                                   std::optional<platform::RegistryKey>& zones) {
    // The caller keeps `zones` open to pass to ZoneMessage for each name.
    auto names = ListNames(context, kZonesKey, zones);
    context.trace(kTraceAll, "Streaming ", names.size(), " zones\n");
    return names;
}

void StreamZoneCount(std::size_t count, const MessageSink& send) {
    send(kModeAnnouncement);
    send(Join(kZoneCountHead, std::to_string(count), kZoneCountTail));
}

std::string ZoneMessage(const DirectoryContext& context, const platform::RegistryKey& zones,
                        std::string_view name) {
    // The name is cut only in the message. The subkey is opened with the full name.
    const std::string_view zone_name = CutTo(name, kNameWidth);
    std::string description;
    std::vector<std::string> members;
    if (const auto zone = zones.OpenSubkey(name, platform::RegistryAccess::Read)) {
        description = ReadCut(*zone, kZoneDescriptionValue, kDescriptionWidth);
        members = zone->SubkeyNames();
    } else {
        ShowRegistryErrorNotice(context.notifier);  // gone since the names were read
    }
    std::string message = Join(kZoneHead, zone_name, kZoneDescription, description, kZoneMembers);
    // Room is kept for the tail, so the closing tags always fit under kStreamMessageMax.
    const std::size_t room = kStreamMessageMax - kZoneTail.size();
    std::size_t sent = 0;
    for (const auto& member : members) {
        const std::string_view entry = CutTo(member, kMemberReadWidth);
        // Members are joined by ";" with none before the first, and the separator counts against
        // the room. Example: members "A" and "B" give "A;B".
        const std::size_t separator = sent > 0 ? 1 : 0;
        if (message.size() + separator + entry.size() > room) {
            context.trace(kTraceBasic, "Zone <", zone_name,
                          "> too large for one message: ", members.size() - sent, " of ",
                          members.size(), " members left out\n");
            break;
        }
        if (separator) {
            message += ';';
        }
        message += entry;
        ++sent;
    }
    message += kZoneTail;
    return message;
}

void StreamZones(const DirectoryContext& context, const MessageSink& send) {
    std::optional<platform::RegistryKey> zones;
    const auto names = ZoneNames(context, zones);
    StreamZoneCount(names.size(), send);
    for (const auto& name : names) {
        // `zones` is dereferenced unchecked: when the list did not open, `names` is empty and the
        // loop never runs.
        send(ZoneMessage(context, *zones, name));
    }
}

std::vector<std::string> ClientGuids(const DirectoryContext& context,
                                     std::optional<platform::RegistryKey>& clients) {
    auto guids = ListNames(context, kClientsKey, clients);
    context.trace(kTraceAll, "Streaming ", guids.size(), " clients\n");
    return guids;
}

void StreamClientCount(std::size_t count, const MessageSink& send) {
    send(kModeAnnouncement);
    send(Join(kClientCountHead, std::to_string(count), kClientCountTail));
}

std::string ClientLine(const platform::RegistryKey& clients, std::string_view guid) {
    // The line is GUID:computer name, then version, last contact and user in that order, each only
    // when stored. A missing version moves the last contact into the third field. Example: GUID
    // "G1", "PC1\0" and version "5.1" give
    // "<VORNA><DATA><CLIENT>G1:PC1:5.1</CLIENT></DATA></VORNA>".
    std::string line = Join(kClientHead, ClientField(CutTo(guid, kNameWidth)), ":");
    // A client deleted since the list was read still fills its place in the count.
    if (const auto client = clients.OpenSubkey(guid, platform::RegistryAccess::Read)) {
        // All values in one read: the list may hold thousands of clients.
        const auto values = client->Values();
        // A linear, case-blind search that returns the first value with that name, or null when
        // there is none.
        const auto find = [&values](std::string_view name) -> const std::string* {
            for (const auto& value : values) {
                if (SameKeyName(value.name, name)) {
                    return &value.data;
                }
            }
            return nullptr;
        };
        const std::string* computer_name = find(kComputerNameValue);
        // The trailing NUL is stripped before the cut, and the cut before the field is ended at
        // ":" or "<". A missing computer name leaves the field empty but still present.
        line += ClientField(CutTo(computer_name ? StoredText(*computer_name) : std::string_view(),
                                  kComputerNameReadWidth));
        // The optional fields, each only when the client key holds it.
        const struct {
            std::string_view value;
            std::size_t width;
        } optional_fields[] = {
            {kClientVersionValue, kClientVersionReadWidth},
            {kLastContactValue, kLastContactReadWidth},
            {kLastUsernameValue, kLastUserReadWidth},
        };
        for (const auto& field : optional_fields) {
            if (const std::string* text = find(field.value)) {
                line += ':';
                line += ClientField(CutTo(StoredText(*text), field.width));
            }
        }
    }
    line += kClientTail;
    return line;
}

void StreamClients(const DirectoryContext& context, const MessageSink& send) {
    std::optional<platform::RegistryKey> clients;
    const auto guids = ClientGuids(context, clients);
    StreamClientCount(guids.size(), send);
    for (const auto& guid : guids) {
        // `clients` is dereferenced unchecked: an unopened list yields no GUIDs, so the loop does
        // not run.
        send(ClientLine(*clients, guid));
    }
}

}  // namespace vorna::server
