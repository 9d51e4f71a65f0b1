/*
 * Finds a cut point by looking at the byte at the cut. An ASCII or lead byte there is a boundary.
 * A continuation byte sends the search back to its lead byte, whose sequence length decides
 * whether the cut would split the character.
 */
#include "common/utf8_cut.hpp"

namespace vorna {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8SequenceLength(unsigned char c) {
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        return 4;
    }
    return 0;
}

std::size_t Utf8CutLength(std::string_view text, std::size_t width) {
    if (width >= text.size()) {
        return text.size();
    }
    if (!IsContinuation(static_cast<unsigned char>(text[width]))) {
        return width;
    }
    // Back to the lead byte of the sequence the cut falls in (at most three steps).
    for (std::size_t back = 1; back <= 3 && back <= width; ++back) {
        const auto c = static_cast<unsigned char>(text[width - back]);
        if (IsContinuation(c)) {
            continue;
        }
        const std::size_t length = Utf8SequenceLength(c);
        // Example: "aα" (61 CE B1) cut at 2. text[2] is a continuation byte; one step back is CE,
        // whose length 2 is more than 1, so the cut moves to 1. After an ASCII byte (length 1) the
        // cut stays where it is.
        return length > back ? width - back : width;
    }
    return width;
}

std::string_view Utf8Cut(std::string_view text, std::size_t width) {
    return text.substr(0, Utf8CutLength(text, width));
}

}  // namespace vorna
