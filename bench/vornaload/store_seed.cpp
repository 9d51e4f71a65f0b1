/*
 * Writes directory data into a store. Each function opens the store, makes every write inside one
 * transaction and commits only at the end; any failed write, or any thrown std::exception, returns
 * with `error` set before Commit is reached. SeedStore fills an empty store with client records
 * and zones before the server starts. WriteAgentZones adds zones of real agents to a store the
 * server is already using.
 */
#include "store_seed.hpp"

#include "agent_process.hpp"

#include "platform/registry.hpp"
#include "server/directory/client_records.hpp"
#include "server/directory/directory_store.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

namespace vorna::bench::load {

namespace {

// Gives 32 characters: the fixed prefix, then the index in hex padded with zeros to 28 digits.
// Index 26 gives the prefix, 26 zeros and "1a". The 40-byte buffer holds these and the terminator.
std::string SeedGuid(std::size_t index) {
    char guid[40];
    std::snprintf(guid, sizeof guid, "5eed%028zx", index);
    return guid;
}

}  // namespace

bool SeedStore(const std::string& store_path, std::size_t clients, std::size_t zones,
               std::string& error) {
    try {
        auto store = vorna::platform::RegistryStore::Open(store_path);
        vorna::platform::RegistryStore::Transaction transaction(*store);
        const auto client_key = store->CreateKey(vorna::server::kClientsKey);
        const auto zone_key = store->CreateKey(vorna::server::kZonesKey);
        if (!client_key || !zone_key) {
            error = "cannot create the Clients or Zones key: " + store->LastError();
            return false;
        }
        // One stamp serves every record, so all seeded clients show the same last contact.
        const std::string stamp =
            vorna::server::FormatContactStamp(std::chrono::system_clock::now());
        for (std::size_t i = 0; i < clients; ++i) {
            vorna::server::ClientRecord record;
            record.guid = SeedGuid(i);
            record.computer_name = "SEED-" + std::to_string(i);
            record.client_version = "2.9";
            record.user_name = "seeduser";
            record.last_contact = stamp;
            if (!vorna::server::WriteClientRecord(*client_key, record)) {
                error = "cannot write client " + record.guid;
                return false;
            }
        }
        constexpr std::size_t kMembers = 20;
        // Zones are named from "Zone 0" upward, and each gets a description value before its
        // members.
        for (std::size_t z = 0; z < zones; ++z) {
            const auto zone = zone_key->CreateSubkey("Zone " + std::to_string(z));
            if (!zone || !zone->Write(vorna::server::kZoneDescriptionValue,
                                      "Seeded zone " + std::to_string(z))) {
                error = "cannot write zone " + std::to_string(z);
                return false;
            }
            // Members are taken in turn over the client list: zone z takes indices z*20 to z*20+19
            // modulo `clients`. With 50 clients, zone 2 takes 40..49 and then 0..9. With fewer
            // than 20 clients the indices repeat within a zone. The clients > 0 test keeps the
            // modulo from dividing by zero and leaves zones without members.
            for (std::size_t m = 0; m < kMembers && clients > 0; ++m) {
                if (!zone->CreateSubkey(SeedGuid((z * kMembers + m) % clients))) {
                    error = "cannot write a member of zone " + std::to_string(z);
                    return false;
                }
            }
        }
        if (!transaction.Commit()) {
            error = "commit failed: " + store->LastError();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::optional<std::string> WriteAgentZones(const std::string& store_path, const std::string& run_id,
                                           std::size_t agents, std::size_t zones,
                                           std::size_t& members, std::string& error) {
    try {
        auto store = vorna::platform::RegistryStore::Open(store_path);
        vorna::platform::RegistryStore::Transaction transaction(*store);
        const auto zone_key = store->CreateKey(vorna::server::kZonesKey);
        if (!zone_key) {
            error = "cannot open the Zones key: " + store->LastError();
            return std::nullopt;
        }
        std::string list;
        // The zone keys are kept so members can be added once every zone exists.
        std::vector<vorna::platform::RegistryKey> created;
        for (std::size_t z = 0; z < zones; ++z) {
            // Numbering starts at 1, so with zones 2 the returned list is "Load zone 1;Load zone
            // 2".
            const std::string name = "Load zone " + std::to_string(z + 1);
            auto zone = zone_key->CreateSubkey(name);
            if (!zone) {
                error = "cannot create " + name;
                return std::nullopt;
            }
            created.push_back(*zone);
            list += (list.empty() ? "" : ";") + name;
        }
        // `members` counts the members written by this call and also picks the zone in turn.
        members = 0;
        // Only even indices are written. With agents 7 and zones 2, indices 0, 2, 4 and 6 go to
        // zones 1, 2, 1, 2, and members ends at 4. The modulo needs zones > 0 whenever agents > 0.
        for (std::size_t index = 0; index < agents; index += 2) {
            if (!created[members % zones].CreateSubkey(AgentGuid(run_id, index))) {
                error = "cannot write a member";
                return std::nullopt;
            }
            ++members;
        }
        if (!transaction.Commit()) {
            error = "commit failed: " + store->LastError();
            return std::nullopt;
        }
        return list;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace vorna::bench::load
