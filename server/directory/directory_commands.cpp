/*
 * Carries out the UPDATE and DELETE commands that change the directory, and describes them for the
 * audit trail. A block is first cut into commands at each UPDATE or DELETE start.
 * RunDirectoryCommands runs each command in its own store transaction through RunCommand, which
 * tries the fixed delete forms first and otherwise treats the command as a zone or subnet-zone
 * update. It then ORs together the lists each command changed, so RunDirectoryCommandsAndStream
 * can send them back in the order zones, subnet zones, canned messages. DescribeDirectoryCommands
 * walks the same split and tests the forms in the same order without touching the store, so its
 * changes line up with what RunCommand attempts.
 */
#include "server/directory/directory_commands.hpp"

#include "common/split_string.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "server/directory/directory_stream.hpp"
#include "server/directory/zone_loader.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vorna::server {

namespace proto = vorna::protocol;
namespace element = vorna::protocol::element;

namespace {

constexpr std::string_view kUpdateStart = "<VORNA><DATA><UPDATE>";
constexpr std::string_view kDeleteStart = "<VORNA><DATA><DELETE>";

// The fixed text before and after a command's single value. A command matches a form only when
// ExtractBetween finds both around a value.
struct DeleteForm {
    std::string_view prefix;
    std::string_view suffix;
};

constexpr DeleteForm kDeleteZone{"<VORNA><DATA><DELETE><ZONE><ZONENAME>",
                                 "</ZONENAME></ZONE></DELETE></DATA></VORNA>"};
constexpr DeleteForm kDeleteSubnetZone{"<VORNA><DATA><DELETE><SUBNETZONE><ZONENAME>",
                                       "</ZONENAME></SUBNETZONE></DELETE></DATA></VORNA>"};
// Shares its prefix with kDeleteClientPrefix, the same text that is searched for before a block
// runs to decide whether waiting client records are stored first.
constexpr DeleteForm kDeleteClient{kDeleteClientPrefix, "</GUID></DELETE></DATA></VORNA>"};
constexpr DeleteForm kDeleteCanned{"<VORNA><DATA><DELETE><CANNED><CANNEDNAME>",
                                   "</CANNEDNAME></CANNED></DELETE></DATA></VORNA>"};
// Used only to recognise a canned update by its envelope. The message's name and text are read by
// element in UpdateCannedMessage, not taken from between prefix and suffix.
constexpr DeleteForm kUpdateCanned{"<VORNA><DATA><UPDATE><CANNED>",
                                   "</CANNED></UPDATE></DATA></VORNA>"};

// The lists each kind of command makes the manager receive again. A client delete streams nothing,
// while a zone, subnet zone or unrecognised update asks for all three.
constexpr StreamRequest kStreamZones{.zones = true};
constexpr StreamRequest kStreamSubnets{.subnets = true};
constexpr StreamRequest kStreamCanned{.canned = true};
constexpr StreamRequest kStreamNothing{};
constexpr StreamRequest kStreamAfterUpdate{.zones = true, .subnets = true, .canned = true};

std::optional<std::string_view> Between(std::string_view text, const DeleteForm& form) {
    return proto::ExtractBetween(text, form.prefix, form.suffix);
}

// The element's value cut to `width` characters. It is nullopt when the element is absent, so an
// absent element stays distinct from an empty one.
std::optional<std::string_view> Value(std::string_view text, std::string_view element_name,
                                      std::size_t width) {
    auto value = proto::ExtractValue(text, element_name);
    if (value) {
        value = CutTo(*value, width);
    }
    return value;
}

// Each command of the block from its start to the next one's. Commands that arrive
// together in one receive are all carried out.
std::vector<std::string_view> SplitCommands(std::string_view block) {
    // Example: "<VORNA><DATA><UPDATE>x<VORNA><DATA><DELETE>y" gives starts 0 and 22. Each pass
    // takes the nearer of the two kinds; npos is the largest size_t, so min picks whichever one
    // exists.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0;;) {
        const std::size_t next =
            std::min(block.find(kUpdateStart, at), block.find(kDeleteStart, at));
        if (next == std::string_view::npos) {
            break;
        }
        starts.push_back(next);
        // Moving one past the start found keeps the same start from being found again, which would
        // otherwise loop forever.
        at = next + 1;
    }
    // Without any command start the whole block is one command. RunCommand matches nothing in it
    // and returns the request for all three lists.
    if (starts.empty()) {
        return {block};
    }
    std::vector<std::string_view> commands;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Each command runs up to the next start, and the last one runs to the end of the block.
        // Text before the first start belongs to no command.
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : block.size();
        commands.push_back(block.substr(starts[i], end - starts[i]));
    }
    return commands;
}

void ShowDeleteKeyError(const DirectoryContext& context) {
    context.notifier.Show(platform::Notice{.caption = "",
                                           .text = std::string(kDeleteKeyErrorText),
                                           .icon = platform::NoticeIcon::Error});
}

// Opens a list key for a delete or canned update: after the registry notice, the
// second box tells what could not be done.
std::optional<platform::RegistryKey> OpenForDelete(const DirectoryContext& context,
                                                   std::string_view list_key) {
    auto list = OpenDirectoryKey(context, list_key);
    if (!list) {
        ShowDeleteKeyError(context);
    }
    return list;
}

// The name is cut to kNameWidth before the check, so a longer name deletes the key named by its
// first 254 characters. Nothing happens when the list did not open or the name is empty, holds a
// "\" (it would reach below the list) or holds a NUL.
void DeleteNamed(const DirectoryContext& context, const std::optional<platform::RegistryKey>& list,
                 std::string_view name) {
    name = CutTo(name, kNameWidth);
    if (!list || !IsKeyName(name)) {
        return;
    }
    const bool gone = platform::DeleteKeyTree(*list, name);
    context.trace(kTraceAll, "Deleting <", name, "> under <", list->Name(),
                  ">: ", gone ? "done" : "failed", "\n");
}

void DeleteClients(const DirectoryContext& context, std::string_view command) {
    std::size_t at = 0;
    // `guid` views into `command.substr(at)`, which shares `command`'s buffer, so the pointer
    // difference is its offset in the whole command. Example: a GUID at offset 27 of length 36
    // moves `at` to 27 + 36 + the suffix length. The loop ends when no further prefix and suffix
    // pair follows.
    while (const auto guid = Between(command.substr(at), kDeleteClient)) {
        at = static_cast<std::size_t>(guid->data() - command.data()) + guid->size() +
             kDeleteClient.suffix.size();
        // The client list is opened again for each GUID, so each failed open shows the registry
        // notice and the delete box once per GUID.
        DeleteNamed(context, OpenForDelete(context, kClientsKey), *guid);
        // The zone data gets the same cut GUID that DeleteNamed used, and only when it can name a
        // key.
        if (IsKeyName(CutTo(*guid, kNameWidth))) {
            DeleteClientFromZoneData(context.store, CutTo(*guid, kNameWidth), context.notifier,
                                     context.trace);
        }
    }
}

void UpdateCannedMessage(const DirectoryContext& context, std::string_view command) {
    // Opening through OpenForDelete means a failed open shows both boxes. Without a key to write
    // to, the text is never written.
    const auto messages = OpenForDelete(context, kMessagesKey);
    std::optional<platform::RegistryKey> current;
    if (const auto name = Value(command, element::kCannedName, kNameWidth);
        name && messages && IsKeyName(*name)) {
        current = messages->CreateSubkey(*name);  // an existing message keeps its name
    }
    // When the command has no text element, an existing message keeps its old text.
    if (const auto text = Value(command, element::kCannedMessage, kTextWidth); text && current) {
        current->Write(kMessageTextValue, *text);
    }
}

// Creates the zone (or subnet zone) of the command afresh, so the update replaces it as
// a whole, renamed when the command says so; the key its values go to.
std::optional<platform::RegistryKey> ReplaceZone(const DirectoryContext& context,
                                                 std::string_view list_key,
                                                 std::string_view command) {
    // Returns nullopt when neither element is present, when the list does not open, or when
    // neither value can name a key.
    const auto name = Value(command, element::kZoneName, kNameWidth);
    const auto rename = Value(command, element::kZoneRename, kNameWidth);
    if (!name && !rename) {
        return std::nullopt;
    }
    const auto list = OpenDirectoryKey(context, list_key);
    if (!list) {
        return std::nullopt;
    }
    std::optional<platform::RegistryKey> current;
    const bool has_name = name && IsKeyName(*name);
    if (has_name) {
        // Deleting first and creating again drops every value and member of the old zone, so only
        // what this command carries survives.
        platform::DeleteKeyTree(*list, *name);
        current = list->CreateSubkey(*name);
    }
    if (rename && IsKeyName(*rename) && (!has_name || *rename != *name)) {
        // The zone it becomes is replaced too; a change of letter case only is the
        // same key, created again under the new spelling.
        platform::DeleteKeyTree(*list, *rename);
        current = list->CreateSubkey(*rename);
        // Example: name "Lab", rename "Office". "Lab" is recreated, then "Office" is deleted and
        // created, then "Lab" is deleted, leaving only "Office". With rename "LAB", the case-blind
        // store treats "LAB" as the same key, so "Lab" is not deleted again.
        if (has_name && !SameKeyName(*name, *rename)) {
            platform::DeleteKeyTree(*list, *name);
        }
    }
    return current;
}

void UpdateZone(const DirectoryContext& context, std::string_view list_key,
                std::string_view command, bool subnet) {
    // Every value is written only when its element is present. Because the key was just created
    // empty, a missing element leaves the zone without that value.
    const auto current = ReplaceZone(context, list_key, command);
    if (!current) {
        context.trace(kTraceAll, "Zone update without a zone to store\n");
        return;
    }
    context.trace(kTraceAll, "Storing zone <", current->Name(), ">\n");
    if (const auto description = Value(command, element::kZoneDescription, kDescriptionWidth)) {
        current->Write(kZoneDescriptionValue, *description);
    }
    if (subnet) {
        if (const auto network = Value(command, element::kNetwork, kAddressWidth)) {
            current->Write(kNetworkValue, *network);
        }
        if (const auto netmask = Value(command, element::kNetmask, kAddressWidth)) {
            current->Write(kNetmaskValue, *netmask);
        }
        // Subnet zones stop here and never get member subkeys.
        return;
    }
    const auto members = Value(command, element::kZoneMembers, kTextWidth);
    if (!members) {
        return;
    }
    // Entries are "GUID" or "GUID:computer name"; the GUID names the member.
    for (const auto& entry :
         SplitString(*members, proto::kListSeparator).value_or(std::vector<std::string>{})) {
        // find returns npos when an entry has no separator, and substr(0, npos) keeps the whole
        // entry. Example: "ABC:PC1" gives member "ABC", and "ABC" alone gives "ABC".
        const std::string_view guid =
            CutTo(std::string_view(entry).substr(0, entry.find(proto::kFieldSeparator)),
                  kMemberNameWidth);
        // Skips empty entries, such as those between two separators in a row, and entries holding
        // "\" or NUL.
        if (IsKeyName(guid)) {
            current->CreateSubkey(guid);
        }
    }
}

// The order of the tests decides the kind of command. The delete forms come before the canned
// update, and a client delete matched once hands the whole command to DeleteClients, which handles
// every GUID in it.
StreamRequest RunCommand(const DirectoryContext& context, std::string_view command) {
    if (const auto name = Between(command, kDeleteZone)) {
        DeleteNamed(context, OpenDirectoryKey(context, kZonesKey), *name);
        return kStreamZones;
    }
    if (const auto name = Between(command, kDeleteSubnetZone)) {
        DeleteNamed(context, OpenDirectoryKey(context, kSubnetsKey), *name);
        return kStreamSubnets;
    }
    if (Between(command, kDeleteClient)) {
        DeleteClients(context, command);
        return kStreamNothing;
    }
    if (const auto name = Between(command, kDeleteCanned)) {
        DeleteNamed(context, OpenForDelete(context, kMessagesKey), *name);
        return kStreamCanned;
    }
    if (Between(command, kUpdateCanned)) {
        UpdateCannedMessage(context, command);
        return kStreamCanned;
    }
    // A command holding both a zone and a subnet-zone element is treated as a zone update, which
    // DescribeCommand also assumes.
    if (proto::HasElement(command, element::kZone)) {
        UpdateZone(context, kZonesKey, command, false);
    } else if (proto::HasElement(command, element::kSubnetZone)) {
        UpdateZone(context, kSubnetsKey, command, true);
    }
    return kStreamAfterUpdate;
}

void DescribeCommand(std::string_view command, std::vector<DirectoryChange>& changes) {
    // A missing value becomes an empty name in the audit change rather than skipping the change.
    const auto name = [](std::optional<std::string_view> text) {
        return std::string(text ? CutTo(*text, kNameWidth) : std::string_view());
    };
    if (const auto zone = Between(command, kDeleteZone)) {
        changes.push_back({"deleted", "zone", name(zone)});
    } else if (const auto subnet = Between(command, kDeleteSubnetZone)) {
        changes.push_back({"deleted", "subnet zone", name(subnet)});
    } else if (Between(command, kDeleteClient)) {
        std::size_t at = 0;
        while (const auto guid = Between(command.substr(at), kDeleteClient)) {
            at = static_cast<std::size_t>(guid->data() - command.data()) + guid->size() +
                 kDeleteClient.suffix.size();
            changes.push_back({"deleted", "client", name(guid)});
        }
    } else if (const auto canned = Between(command, kDeleteCanned)) {
        changes.push_back({"deleted", "canned message", name(canned)});
    } else if (Between(command, kUpdateCanned)) {
        changes.push_back(
            {"updated", "canned message", name(Value(command, element::kCannedName, kNameWidth))});
    } else if (proto::HasElement(command, element::kZone) ||
               proto::HasElement(command, element::kSubnetZone)) {
        std::string zone = name(Value(command, element::kZoneName, kNameWidth));
        // Example: zone "Lab" renamed "Office" is recorded as "Lab -> Office". Unlike ReplaceZone,
        // this comparison is case-sensitive, so "Lab" renamed "LAB" is recorded as "Lab -> LAB".
        if (const auto rename = Value(command, element::kZoneRename, kNameWidth);
            rename && !rename->empty() && *rename != zone) {
            zone += " -> " + std::string(*rename);
        }
        const bool subnet = !proto::HasElement(command, element::kZone);
        changes.push_back({"updated", subnet ? "subnet zone" : "zone", std::move(zone)});
    }
}

}  // namespace

// Reads only the block, so a change is listed even when the store later refuses it.
std::vector<DirectoryChange> DescribeDirectoryCommands(std::string_view block) {
    std::vector<DirectoryChange> changes;
    for (const auto command : SplitCommands(block)) {
        DescribeCommand(command, changes);
    }
    return changes;
}

StreamRequest RunDirectoryCommands(const DirectoryContext& context, std::string_view block) {
    StreamRequest request;
    for (const auto command : SplitCommands(block)) {
        // One transaction per command: a command whose commit fails does not hold back the others.
        platform::RegistryStore::Transaction transaction(context.store);
        request |= RunCommand(context, command);
        // A failed commit is only traced. Its lists are still requested, so the manager receives
        // them as the store then reads.
        if (!transaction.Commit()) {
            context.trace(kTraceBasic,
                          "Could not store a directory command: ", context.store.LastError(), "\n");
        }
    }
    return request;
}

void RunDirectoryCommandsAndStream(const DirectoryContext& context, std::string_view block,
                                   const MessageSink& send) {
    // The lists are streamed after every command has run, and each one only once however many
    // commands asked for it.
    const StreamRequest request = RunDirectoryCommands(context, block);
    if (request.zones) {
        StreamZones(context, send);
    }
    if (request.subnets) {
        StreamSubnetZones(context, send);
    }
    if (request.canned) {
        StreamCannedMessages(context, send);
    }
}

}  // namespace vorna::server
