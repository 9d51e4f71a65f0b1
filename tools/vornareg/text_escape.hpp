// How names and data are written in the export format, so that every byte survives a
// text file: value names and data in double quotes with backslash escapes, key names
// in the [...] lines with %HH escapes (the backslash already separates the names there).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::vornareg {

// Printable ASCII stays; \ " CR LF TAB become \\ \" \r \n \t; every other byte \xHH.
std::string EscapeText(std::string_view bytes);

// Reads a quoted text starting at text[pos] == '"'; leaves pos after the closing quote.
// Raw bytes other than \ and " are taken as they are. nullopt with `error` set when the
// text is not a well-formed quoted text.
std::optional<std::string> ReadQuoted(std::string_view text, std::size_t& pos, std::string& error);

// Printable ASCII stays except % [ ] which, like every other byte, become %HH.
std::string EncodeKeyName(std::string_view name);

// The inverse of EncodeKeyName; nullopt with `error` set for a bad % escape.
std::optional<std::string> DecodeKeyName(std::string_view encoded, std::string& error);

}  // namespace vorna::vornareg
