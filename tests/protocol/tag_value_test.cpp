/*
 * Checks the tag helpers that read protocol blocks. ExtractValue finds the first exact opening tag
 * and returns the text up to the first closing tag after it, as a view into the block, and
 * HasElement must agree with whether that finds a value. ExtractBetween applies the same rule to
 * any two literals, ExtractValueCut caps the copied value at a width, Contains is a plain
 * case-sensitive search, and OpenTag and CloseTag wrap a name in tag brackets.
 */
#include "protocol/tag_value.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol_tags.hpp"

namespace vorna::protocol {
namespace {

using namespace std::string_view_literals;

// One lookup: the block searched, the element name, and the value expected, or nullopt when the
// element counts as absent.
struct ExtractCase {
    const char* what;
    std::string_view block;
    std::string_view name;
    std::optional<std::string_view> expected;
};

TEST(ExtractValue, FirstOpeningTagThenFirstClosingTagAfterIt) {
    // Tags match byte for byte, with no case folding and no blanks, and nesting is not tracked:
    // "<A><A>x</A></A>" gives "<A>x" because the first closing tag ends the value. "<VORNA
    // Broadcast>" is not an opening tag for VORNA. The zero-byte case uses sv literals so that the
    // embedded NUL stays in both views.
    const ExtractCase cases[] = {
        {"plain", "<A>x</A>", "A", "x"},
        {"empty value", "<A></A>", "A", ""},
        {"surrounded", "junk<A>x y z</A>junk", "A", "x y z"},
        {"empty block", "", "A", std::nullopt},
        {"missing close", "<A>x", "A", std::nullopt},
        {"missing open", "x</A>", "A", std::nullopt},
        {"close only before open", "</A><A>x", "A", std::nullopt},
        {"close before and after open", "</A><A>x</A>", "A", "x"},
        {"duplicate element", "<A>1</A><A>2</A>", "A", "1"},
        {"nested element", "<A><A>x</A></A>", "A", "<A>x"},
        {"case-sensitive", "<a>x</a>", "A", std::nullopt},
        {"no blanks in tags", "<A >x</A >", "A", std::nullopt},
        {"truncated closing tag", "<A>x</A", "A", std::nullopt},
        {"container is not the envelope", "<VORNA Broadcast>x</VORNA Broadcast>", "VORNA",
         std::nullopt},
        {"envelope around a container", "<VORNA><VORNA Broadcast>x</VORNA Broadcast></VORNA>",
         "VORNA", "<VORNA Broadcast>x</VORNA Broadcast>"},
        {"container by its name", "<VORNA><VORNA TEST>t</VORNA TEST></VORNA>", "VORNA TEST", "t"},
        {"zero bytes kept", "<A>x\0y</A>"sv, "A", "x\0y"sv},
        {"e-mail marker inside a value", "<AlertZone>North;<e-mail BROADCAST></AlertZone>",
         "AlertZone", "North;<e-mail BROADCAST>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractValue(c.block, c.name), c.expected) << c.what;
        // HasElement must be true exactly when ExtractValue finds a value, empty values included.
        EXPECT_EQ(HasElement(c.block, c.name), c.expected.has_value()) << c.what;
    }
}

TEST(ExtractValue, ValueIsAViewIntoTheBlock) {
    const std::string block = "<STATUS>ok</STATUS>";
    const auto value = ExtractValue(block, element::kStatus);
    ASSERT_TRUE(value);
    // The value starts 8 bytes in, just past "<STATUS>", inside block's own storage, so it stays
    // valid only while block lives.
    EXPECT_EQ(value->data(), block.data() + 8);
}

// A closing tag that overlaps the end of the opening tag must not count as "after it".
TEST(ExtractBetween, ClosingTagIsSearchedAfterTheWholeOpeningTag) {
    // The opener "<AB" ends at index 3, while "B>" first occurs at index 2, inside the opener.
    // Searching from the opener's end therefore finds nothing here. On the next line the same
    // search finds the second "B>" at index 4, which leaves ">" as the value.
    EXPECT_EQ(ExtractBetween("<AB>", "<AB", "B>"), std::nullopt);
    EXPECT_EQ(ExtractBetween("<AB>B>", "<AB", "B>"), ">");
    EXPECT_EQ(ExtractBetween("<VORNA><DATA><DELETE><GUID>g1</GUID></DELETE></DATA></VORNA>",
                             "<VORNA><DATA><DELETE><GUID>", "</GUID></DELETE></DATA></VORNA>"),
              "g1");
}

TEST(ExtractValueCut, CopiesAtMostWidthCharacters) {
    const std::string_view block = "<GUID>0123456789</GUID>";
    // The width caps the copy: 4 gives the first four digits, and any width at or above the length
    // gives them all. A width of 0 gives an empty string, not nullopt; only a missing element
    // gives nullopt.
    EXPECT_EQ(ExtractValueCut(block, "GUID", 4), "0123");
    EXPECT_EQ(ExtractValueCut(block, "GUID", 10), "0123456789");
    EXPECT_EQ(ExtractValueCut(block, "GUID", 254), "0123456789");
    EXPECT_EQ(ExtractValueCut(block, "GUID", 0), "");
    EXPECT_EQ(ExtractValueCut(block, "SID", 254), std::nullopt);
}

TEST(Contains, FindsALiteralAnywhereCaseSensitively) {
    // kGreeting is found even inside another element's value, and kEndMarker is found only in its
    // exact case.
    EXPECT_TRUE(Contains("<AlertMessage>say yiky yhgnpk</AlertMessage>", kGreeting));
    EXPECT_TRUE(Contains("x\r\n#EndOfLine.", kEndMarker));
    EXPECT_FALSE(Contains("#endofline.", kEndMarker));
    EXPECT_FALSE(Contains("", kEndMarker));
}

TEST(Tags, AreBuiltFromTheElementName) {
    EXPECT_EQ(OpenTag("VORNA Balloon"), "<VORNA Balloon>");
    EXPECT_EQ(CloseTag("VORNA Balloon"), "</VORNA Balloon>");
}

}  // namespace
}  // namespace vorna::protocol
