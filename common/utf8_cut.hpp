// Cutting a text to a byte width without splitting a UTF-8 character: a peer that cut
// "α" in half would leave a text that no longer reads as UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorna {

// Bytes of the UTF-8 sequence a lead byte starts (1 for ASCII); 0 for a byte that starts
// none (a continuation byte, or one never valid in UTF-8).
std::size_t Utf8SequenceLength(unsigned char lead);

// The length, at most `width`, at which `text` can be cut: `width` itself unless that
// falls inside a UTF-8 sequence, then the start of that sequence. Bytes that are not
// UTF-8 are cut anywhere.
std::size_t Utf8CutLength(std::string_view text, std::size_t width);

// The first `width` bytes of `text`, cut as Utf8CutLength says.
std::string_view Utf8Cut(std::string_view text, std::size_t width);

}  // namespace vorna
