// Reading values out of a received block: tags are found by plain, case-sensitive
// substring search, first occurrence; nothing is escaped or trimmed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::protocol {

std::string OpenTag(std::string_view element_name);   // "<name>"
std::string CloseTag(std::string_view element_name);  // "</name>"

// The bytes between the first `open_tag` and the first `close_tag` that starts after it.
// Absent when either is missing, or when `close_tag` occurs only before `open_tag`.
std::optional<std::string_view> ExtractBetween(std::string_view block, std::string_view open_tag,
                                               std::string_view close_tag);

// The value of element `element_name` ("AlertMessage" for <AlertMessage>...</AlertMessage>).
std::optional<std::string_view> ExtractValue(std::string_view block, std::string_view element_name);

// A copy of the value cut to `width` characters, as the fixed-width copies keep it.
std::optional<std::string> ExtractValueCut(std::string_view block, std::string_view element_name,
                                           std::size_t width);

// True when the element is present (opening tag, then its closing tag after it).
bool HasElement(std::string_view block, std::string_view element_name);

bool Contains(std::string_view block, std::string_view literal);

}  // namespace vorna::protocol
