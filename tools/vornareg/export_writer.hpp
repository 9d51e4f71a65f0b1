// The export format, written:
//
//   VORNA Registry Export 1
//
//   [Software\Tarvel Software\VORNA\Server]
//   "Server Port"="15202"
//   "Note"="two\r\nlines\x00"
//
// One [path] line per key (every key, also the empty ones), the key's values after it in
// their stored order, a blank line between keys. Paths are below HKEY_LOCAL_MACHINE; its
// own values go under [HKEY_LOCAL_MACHINE]. Escapes: see text_escape.hpp.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace vorna::vornareg {

inline constexpr std::string_view kExportHeader = "VORNA Registry Export 1";

// The text between [ and ] for the key with these names below the root.
std::string ExportKeyPath(const std::vector<std::string>& names);

// The header, then the key (at `names` below the root) with everything below it.
void WriteExport(const platform::RegistryKey& key, const std::vector<std::string>& names,
                 std::ostream& out);

}  // namespace vorna::vornareg
