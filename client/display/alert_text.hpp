// Alert texts arrive as bytes. Texts that are valid UTF-8 are read as UTF-8, anything
// else one byte per character (Latin-1), so no byte is ever lost or refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::display {

bool IsValidUtf8(std::string_view text);

// The first `count` characters of text (whole UTF-8 sequences when the text is UTF-8,
// bytes otherwise).
std::string FirstCharacters(std::string_view text, std::size_t count);

}  // namespace vorna::display
