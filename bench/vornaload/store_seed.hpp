// Fills a store with a large directory before the server starts: client records and
// zones whose members are some of those clients.
#pragma once

#include <cstddef>
#include <string>

namespace vorna::bench::load {

// Writes `clients` client keys and `zones` zones (each with a description and up to 20
// members); true on success, otherwise `error` says why.
bool SeedStore(const std::string& store_path, std::size_t clients, std::size_t zones,
               std::string& error);

}  // namespace vorna::bench::load
