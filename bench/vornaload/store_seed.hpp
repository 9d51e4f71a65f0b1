// Fills a store with a large directory before the server starts: client records and
// zones whose members are some of those clients.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vorna::bench::load {

// Writes `clients` client keys and `zones` zones (each with a description and up to 20
// members); true on success, otherwise `error` says why.
bool SeedStore(const std::string& store_path, std::size_t clients, std::size_t zones,
               std::string& error);

// Writes `zones` zones named "Load zone 1" ... into a running server's store, holding the
// agents of even index among the first `agents` of the run (half of them, spread evenly
// over the zones). The ";"-separated zone list, or nullopt with `error` set.
std::optional<std::string> WriteAgentZones(const std::string& store_path, const std::string& run_id,
                                           std::size_t agents, std::size_t zones,
                                           std::size_t& members, std::string& error);

}  // namespace vorna::bench::load
