/*
 * Checks the ASCII-only case helpers. EqualsIgnoreCase, LessIgnoreCase and ToLowerAscii must fold
 * A to Z alone, keep bytes from 0x80 up and embedded NULs as ordinary bytes, and agree with one
 * another. FindIgnoreCase and StartsWithIgnoreCase must place a needle from a start offset under
 * the same folding.
 */
#include "common/ascii_case.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorna {
namespace {

using namespace std::string_view_literals;

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
        bool a_less;  // a sorts before b
    };
    // "\xc3\x84" is U+00C4, "\xc3\xa4" U+00E4: no ASCII fold may touch either byte.
    const Case cases[] = {
        {"-SendAlert", "-sendalert", true, false},
        {"HKLM", "hklm", true, false},
        {"", "", true, false},
        {"abc", "abcd", false, true},
        {"ABCD", "abc", false, false},
        {"\xc3\x84", "\xc3\xa4", false, true},
        {"\xc3\x84", "\xc3\x84", true, false},
        {"Z", "a", false, false},
        {"[", "A", false, true},  // folded, "A" sorts after "[" (0x5b)
        {"@", "a", false, true},
        {"a\x80", "A\x7f", false, false},  // a high byte sorts after every ASCII one
        {"zone\0x"sv, "ZONE\0X"sv, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.a << "\" vs \"" << c.b << '"');
        // Equality is checked in both argument orders because it must be symmetric whatever the
        // byte values.
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal);
        EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal);
        EXPECT_EQ(LessIgnoreCase(c.a, c.b), c.a_less);
        // An equal pair must not sort either way, otherwise an ordered map using LessIgnoreCase as
        // its order would treat the two spellings as different keys.
        if (c.equal) {
            EXPECT_FALSE(LessIgnoreCase(c.b, c.a));
            EXPECT_EQ(ToLowerAscii(c.a), ToLowerAscii(c.b));
        }
    }
    // Only the ASCII capitals change: the two bytes of the non-ASCII letter and 0xff pass through
    // unchanged.
    EXPECT_EQ(ToLowerAscii("Mixed-CASE \xc3\x84\xff"), "mixed-case \xc3\x84\xff");
}

TEST(AsciiCase, FindsAndStartsWithAcrossCase) {
    struct Case {
        std::string_view text;
        std::string_view needle;
        std::size_t from;
        std::size_t found;
    };
    constexpr auto npos = std::string_view::npos;
    const Case cases[] = {
        {"a<Password>x</PASSWORD>", "<password>", 0, 1},
        {"a<Password>x</PASSWORD>", "</password>", 11, 12},
        {"<password><password>", "<PASSWORD>", 1, 10},
        {"<passwor", "<password>", 0, npos},  // cut short at the end
        {"abc", "b", 4, npos},                // start past the end
        {"abc", "", 3, 3},
        {"\xc3\x84x", "\xc3\xa4x", 0, npos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.needle << " in " << c.text << " from " << c.from);
        EXPECT_EQ(FindIgnoreCase(c.text, c.needle, c.from), c.found);
        // The starts-with check must hold exactly when the find reports a match at `from` itself.
        // `from` is clamped to the size because substr throws std::out_of_range past the end, as
        // `from` 4 on "abc" would.
        EXPECT_EQ(StartsWithIgnoreCase(c.text.substr(std::min(c.from, c.text.size())), c.needle),
                  c.found == c.from);
    }
}

}  // namespace
}  // namespace vorna
