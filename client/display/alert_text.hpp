// Alert texts arrive as bytes and are read as UTF-8; a byte that is not part of a whole
// UTF-8 sequence is one character of its own (shown as the replacement character), so
// one bad byte never changes how the rest of the text reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::display {

bool IsValidUtf8(std::string_view text);

// The first `count` characters of text: whole UTF-8 sequences, and each stray byte as
// one character.
std::string FirstCharacters(std::string_view text, std::size_t count);

}  // namespace vorna::display
