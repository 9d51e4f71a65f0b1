// Cutting a text to a byte width never splits a UTF-8 character.
#include "common/utf8_cut.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorna {
namespace {

// Both functions are checked against one table, since Utf8Cut must return a prefix exactly
// Utf8CutLength bytes long.
TEST(Utf8CutTest, CutsBeforeACharacterTheWidthWouldSplit) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        std::size_t expected;
    };
    // Trace: for "a" followed by a four-byte emoji, width 4 would keep three of its bytes, so the
    // cut falls back to 1. Continuation bytes with no lead byte are not held together, and a lone
    // Latin-1 byte counts as one character.
    const Case cases[] = {
        {"ascii", "abcdef", 4, 4},
        {"shorter than the width", "abc", 10, 3},
        {"greek: width inside alpha", "x\xce\xb1y", 2, 1},
        {"greek: width after alpha", "x\xce\xb1y", 3, 3},
        {"cjk: one byte into it", "a\xe7\xab\x8b", 2, 1},
        {"cjk: two bytes into it", "a\xe7\xab\x8b", 3, 1},
        {"emoji: three bytes into it", "a\xf0\x9f\x9a\xa8", 4, 1},
        {"emoji: whole", "a\xf0\x9f\x9a\xa8", 5, 5},
        {"stray continuation bytes are cut anywhere", "a\x80\x80\x80\x80", 3, 3},
        {"latin-1 byte", "R\xe4umen", 2, 2},
        {"width zero", "\xce\xb1", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8CutLength(c.text, c.width), c.expected) << c.what;
        EXPECT_EQ(Utf8Cut(c.text, c.width).size(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vorna
