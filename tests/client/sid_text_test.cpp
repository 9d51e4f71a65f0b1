// The textual SID and its buffer-size rule.
#include "client/connection/sid_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorna::client {
namespace {

TEST(SidToTextTest, Forms) {
    struct Case {
        const char* what;
        Sid sid;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"local system", SidOfUser(0), "S-1-5-18"},
        {"unix user", SidOfUser(1000), "S-1-22-1-1000"},
        {"largest uid", SidOfUser(4294967294u), "S-1-22-1-4294967294"},
        {"authority in bytes three to six", {1, {0, 0, 1, 2, 3, 4}, {7}}, "S-1-16909060-7"},
        {"first byte set: hexadecimal",
         {1, {0x12, 0, 0, 0, 0, 0xab}, {1, 2}},
         "S-1-0x1200000000ab-1-2"},
        {"no sub-authorities", {1, {0, 0, 0, 0, 0, 1}, {}}, "S-1-1"},
    };
    for (const auto& c : cases) {
        std::string text;
        std::size_t size = kSidTextBuffer;
        EXPECT_EQ(SidToText(c.sid, text, size), 1) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(SidToTextTest, InvalidAndTooSmall) {
    std::string text;
    std::size_t size = kSidTextBuffer;
    EXPECT_EQ(SidToText({2, {0, 0, 0, 0, 0, 5}, {18}}, text, size), 0);
    EXPECT_EQ(SidToText({1, {0, 0, 0, 0, 0, 5}, std::vector<std::uint32_t>(16, 1)}, text, size), 0);
    // Two sub-authorities need 2 × 12 + 28 characters.
    size = 51;
    EXPECT_EQ(SidToText(SidOfUser(1000), text, size), 0);
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(SidToText(SidOfUser(1000), text, size), 1);
}

}  // namespace
}  // namespace vorna::client
