// The export format, read back (see export_writer.hpp): the whole text is checked
// first, then written in one transaction, so a bad line changes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/registry.hpp"

namespace vorna::vornareg {

struct ImportedValue {
    std::string name;
    std::string data;
    std::size_t line = 0;
};

struct ImportedKey {
    std::vector<std::string> names;  // below the root; empty for the root itself
    std::size_t line = 0;
    std::vector<ImportedValue> values;
};

struct ImportError {
    std::size_t line = 0;  // 0 when no line is to blame
    std::string message;
};

// Blank lines and lines starting with ';' are skipped; a CR before a line's LF and
// blanks around a line are ignored.
std::variant<std::vector<ImportedKey>, ImportError> ParseExport(std::string_view text);

// Creates the keys and writes the values (existing values of the same name are
// replaced, others stay) in one transaction. With `replace` every imported key is
// emptied first (its values and subkeys), so it ends up exactly as imported.
std::optional<ImportError> ApplyImport(platform::RegistryStore& store,
                                       const std::vector<ImportedKey>& keys, bool replace = false);

}  // namespace vorna::vornareg
