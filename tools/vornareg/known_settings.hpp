// The settings the programs read, with the kind of text each holds, so that a misspelt
// name or a value no program can use is refused before it is stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::vornareg {

// Why writing the value (or creating the key, with no value name) would store
// something no program reads, or reads wrongly; nullopt when it is fine. Keys outside
// the product's key, and the directory lists (zones, subnet zones, canned messages,
// clients) and everything below them, are not checked.
std::optional<std::string> CheckSetting(const std::vector<std::string>& key_names,
                                        const std::optional<std::string>& value_name,
                                        std::string_view data);

}  // namespace vorna::vornareg
