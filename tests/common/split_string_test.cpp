/*
 * Checks SplitString, which cuts a text at each whole occurrence of a delimiter, scanning from the
 * left, and returns the tokens in order, or nullopt when the delimiter is empty. The table pins
 * the counting rule: n occurrences give n+1 tokens, with empty ones kept. The other two tests
 * cover refusal and order.
 */
#include "common/split_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorna {
namespace {

using namespace std::string_view_literals;
using Tokens = std::vector<std::string>;

// Overlap trace: in "aaa" with "aa" the match at 0 takes bytes 0 and 1, so the scan goes on at 2,
// finds none, and gives "" and "a". In "aaaa" the matches at 0 and 2 give three empty tokens.
TEST(SplitString, OneTokenMoreThanDelimiterOccurrences) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string_view delimiter;
        Tokens expected;
    };
    const Case cases[] = {
        {"empty text", "", ";", {""}},
        {"no delimiter", "North", ";", {"North"}},
        {"two names", "North;South", ";", {"North", "South"}},
        {"trailing delimiter", "a;b;", ";", {"a", "b", ""}},
        {"only delimiters", ";;", ";", {"", "", ""}},
        {"text is the delimiter", ";", ";", {"", ""}},
        {"member with computer name", "0123abcd:WS17", ":", {"0123abcd", "WS17"}},
        {"multi-character delimiter as a whole", "a::b:c", "::", {"a", "b:c"}},
        {"overlap taken from the left", "aaa", "aa", {"", "a"}},
        {"overlap, twice", "aaaa", "aa", {"", "", ""}},
        {"delimiter longer than text", "a", "abc", {"a"}},
        {"zero bytes are plain bytes", "a\0b\0"sv, "\0"sv, {"a", "b", ""}},
        {"delimiter with a line end", "1.0\r\nhttp://x\r\n", "\r\n", {"1.0", "http://x", ""}},
    };
    for (const auto& c : cases) {
        const auto tokens = SplitString(c.text, c.delimiter);
        ASSERT_TRUE(tokens) << c.what;
        EXPECT_EQ(*tokens, c.expected) << c.what;
    }
}

TEST(SplitString, EmptyDelimiterIsRefused) {
    // Refused even for empty text, which with any non-empty delimiter gives one empty token.
    EXPECT_EQ(SplitString("a;b", ""), std::nullopt);
    EXPECT_EQ(SplitString("", ""), std::nullopt);
}

TEST(SplitString, ManyTokensKeepTheirOrder) {
    std::string text;
    Tokens expected;
    for (int i = 0; i < 25; ++i) {
        expected.push_back("zone" + std::to_string(i));
        text += (i ? ";" : "") + expected.back();
    }
    EXPECT_EQ(SplitString(text, ";"), expected);
}

}  // namespace
}  // namespace vorna
