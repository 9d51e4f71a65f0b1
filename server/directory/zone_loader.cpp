#include "server/directory/zone_loader.hpp"

#include "common/split_string.hpp"
#include "protocol/protocol_tags.hpp"
#include "server/directory/directory_store.hpp"

#include <algorithm>
#include <utility>

namespace vorna::server {

namespace proto = vorna::protocol;

namespace {

std::string KeyPath(std::string_view list_key, std::string_view name) {
    std::string path(list_key);
    path += '\\';
    path += name;
    return path;
}

// The names of an alert's list, as many as the list's own work buffer holds.
std::vector<std::string> ListNames(std::string_view list) {
    return SplitString(CutTo(list, kTextWidth), proto::kListSeparator)
        .value_or(std::vector<std::string>{});
}

// Opens a zone or subnet zone an alert names; nullopt (after the notice, unless the
// name is the e-mail marker) when there is no such key. An empty name (a doubled or
// trailing ";") names nothing: opening it would open the list key itself.
std::optional<platform::RegistryKey> OpenNamedZone(const DirectoryContext& context,
                                                   std::string_view list_key,
                                                   std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    std::optional<platform::RegistryKey> key;
    if (IsKeyName(name)) {
        key = context.store.OpenKey(KeyPath(list_key, name));
    }
    if (!key) {
        context.trace(kTraceZones, "No stored zone <", name, ">\n");
        // The marker is a request, not a zone: its missing key is no registry error.
        if (name != proto::kEmailMarker) {
            ShowRegistryErrorNotice(context.notifier);
        }
    }
    return key;
}

}  // namespace

MemberTable LoadZoneMembers(platform::RegistryStore& store, std::string_view zone_list,
                            platform::Notifier& notifier, const Trace& trace) {
    const DirectoryContext context{store, notifier, trace};
    MemberTable table;
    const auto names = ListNames(zone_list);
    table.zone_count = names.size();
    std::vector<std::string_view> read;
    for (const auto& name : names) {
        // A zone named twice would only add its members again.
        if (std::any_of(read.begin(), read.end(),
                        [&name](std::string_view seen) { return SameKeyName(seen, name); })) {
            trace(kTraceZones, "Zone <", name, "> named again: read once\n");
            continue;
        }
        read.push_back(name);
        if (name == proto::kEmailMarker) {
            table.email = true;
            trace(kTraceZones, "E-mail broadcast requested\n");
        }
        const auto zone = OpenNamedZone(context, kZonesKey, name);
        if (!zone) {
            continue;
        }
        auto members = zone->SubkeyNames();
        trace(kTraceZones, "Zone <", name, ">: ", members.size(), " members\n");
        for (auto& member : members) {
            table.member_set.insert(member);
            table.members.push_back(std::move(member));
        }
    }
    trace(kTraceZones, "Broadcast Zone Array Size: ", table.members.size(), " from ",
          table.zone_count, " zones\n");
    return table;
}

SubnetZoneTable LoadSubnetZones(platform::RegistryStore& store, std::string_view subnet_list,
                                platform::Notifier& notifier, const Trace& trace) {
    const DirectoryContext context{store, notifier, trace};
    const auto names = ListNames(subnet_list);
    SubnetZoneTable table(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto zone = OpenNamedZone(context, kSubnetsKey, names[i]);
        if (!zone) {
            continue;
        }
        table[i].network = ReadCut(*zone, kNetworkValue, kAddressWidth);
        table[i].netmask = ReadCut(*zone, kNetmaskValue, kAddressWidth);
        trace(kTraceZones, "Subnet zone <", names[i], ">: ", table[i].network, "/",
              table[i].netmask, "\n");
    }
    return table;
}

void DeleteClientFromZoneData(platform::RegistryStore& store, std::string_view guid,
                              platform::Notifier& notifier, const Trace& trace) {
    const DirectoryContext context{store, notifier, trace};
    const auto zones = OpenDirectoryKey(context, kZonesKey);
    if (!zones || !IsKeyName(guid)) {
        return;
    }
    platform::RegistryStore::Transaction transaction(store);
    for (const auto& zone_name : zones->SubkeyNames()) {
        const auto zone = zones->OpenSubkey(zone_name);
        if (!zone) {
            ShowRegistryErrorNotice(notifier);
            continue;
        }
        // Looked up directly; only a member spelt exactly like the GUID goes.
        const auto member = zone->OpenSubkey(guid);
        if (member && member->Name() == guid) {
            platform::DeleteKeyTree(*zone, guid);
            trace(kTraceAll, "Removed <", guid, "> from zone <", zone_name, ">\n");
        }
    }
    if (!transaction.Commit()) {
        trace(kTraceBasic, "Could not store the removal of <", guid,
              "> from its zones: ", store.LastError(), "\n");
    }
}

}  // namespace vorna::server
