/*
 * Tests the text codec, key-path parsing and the export/import pipeline of vornareg. WriteExport
 * turns a key subtree into text. ParseExport turns that text into ImportedKey records, or into an
 * ImportError that carries a line number. ApplyImport writes the records into a RegistryStore. The
 * round-trip test fills one store with data that is hard to keep intact, exports it, parses the
 * text, applies it to a second store, then requires the second export and the stored bytes to
 * match the first exactly.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/registry.hpp"
#include "tests/support/test_support.hpp"
#include "tools/vornareg/export_writer.hpp"
#include "tools/vornareg/import_reader.hpp"
#include "tools/vornareg/key_path.hpp"
#include "tools/vornareg/text_escape.hpp"

namespace vorna::vornareg {
namespace {

using namespace std::string_literals;
using platform::RegistryStore;

// Builds a 256-byte string holding each byte value from 0 to 255 once, in ascending order, so one
// value covers NUL, every control byte and every non-ASCII byte.
std::string AllBytes() {
    std::string bytes;
    for (int c = 0; c < 256; ++c) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// Each case checks both directions: EscapeText must give the escaped form, and ReadQuoted on that
// form in quotes must give back the raw bytes.
TEST(TextEscapeTest, EscapesRoundTrip) {
    struct Case {
        std::string raw;
        std::string escaped;
    };
    // Backslash and double quote get a backslash in front, CR, LF and tab become \r, \n and \t,
    // and NUL, DEL and non-ASCII bytes become \x with upper-case hex; other printable text is
    // unchanged.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"C:\\dir\\\"x\"", "C:\\\\dir\\\\\\\"x\\\""},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"a\0b\0"s, "a\\x00b\\x00"},
        {"\\x00", "\\\\x00"},  // the text itself, not a NUL
        {"caf\xc3\xa9\x7f", "caf\\xC3\\xA9\\x7F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeText(c.raw), c.escaped);
        // error is filled by ReadQuoted on failure and streamed after the check, so a failed case
        // shows the reader's message.
        std::string quoted = '"' + c.escaped + '"', error;
        std::size_t pos = 0;
        EXPECT_EQ(ReadQuoted(quoted, pos, error), c.raw) << error;
        // pos must end just past the closing quote, which shows ReadQuoted consumed the quote and
        // nothing after it.
        EXPECT_EQ(pos, quoted.size());
    }
    std::string error;
    std::size_t pos = 0;
    const std::string every = '"' + EscapeText(AllBytes()) + '"';
    EXPECT_EQ(ReadQuoted(every, pos, error), AllBytes());
    // Hand-written files may use lower-case hex digits and raw bytes.
    pos = 0;
    // pos is reset because ReadQuoted advances it in place; this input mixes lower-case \x escapes
    // with a raw tab and raw non-ASCII bytes, which are taken as they stand.
    EXPECT_EQ(ReadQuoted("\"\\xff\\x0a\tr\xc3\xa9\"", pos, error), "\xff\n\tr\xc3\xa9");
}

// EncodeKeyName leaves letters and spaces alone but writes %, [, ], control bytes and non-ASCII
// bytes as % plus two upper-case hex digits; DecodeKeyName must reverse each case.
TEST(TextEscapeTest, KeyNamesRoundTrip) {
    struct Case {
        std::string raw;
        std::string encoded;
    };
    const Case cases[] = {
        {"Tarvel Software", "Tarvel Software"},
        {"100% [sure]", "100%25 %5Bsure%5D"},
        {"tab\tnew\nline", "tab%09new%0Aline"},
        {"B\xc3\xbcro", "B%C3%BCro"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeKeyName(c.raw), c.encoded);
        std::string error;
        EXPECT_EQ(DecodeKeyName(c.encoded, error), c.raw) << error;
    }
}

// Only a whole first component equal to a root name is dropped, and only once: a second HKLM, an
// HKLM later in the path and the longer HKLMX all stay; the lower-case full root name is dropped
// too.
TEST(KeyPathTest, RootNamesAreDroppedOnce) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(KeyPathNames("HKLM\\Software\\X"), (Names{"Software", "X"}));
    EXPECT_EQ(KeyPathNames("hkey_local_machine\\Software"), (Names{"Software"}));
    EXPECT_EQ(KeyPathNames("HKLM\\HKLM\\X"), (Names{"HKLM", "X"}));
    EXPECT_EQ(KeyPathNames("HKLM"), Names{});
    EXPECT_EQ(KeyPathNames("Software\\HKLM"), (Names{"Software", "HKLM"}));
    EXPECT_EQ(KeyPathNames("HKLMX\\Y"), (Names{"HKLMX", "Y"}));
    // DisplayKeyPath puts the full root name in front of the names.
    EXPECT_EQ(DisplayKeyPath({"Software", "X"}), "HKEY_LOCAL_MACHINE\\Software\\X");
}

// Data that a line-based text format could lose or change on the way.
void FillTricky(RegistryStore& store) {
    // A value on the root itself, which the export writes under the bare [HKEY_LOCAL_MACHINE]
    // line.
    ASSERT_TRUE(store.Root().Write("at the root", "r"));
    auto key = store.CreateKey("Software\\Tricky");
    ASSERT_TRUE(key);
    // Covers an inner NUL, one and two trailing NULs, empty data, data that is only a NUL, the
    // unnamed value, text that already looks escaped or percent-encoded, and names with leading
    // and trailing spaces.
    const std::pair<std::string, std::string> values[] = {
        {"plain", "text"},
        {"with \"quotes\" and \\ backslash", "C:\\path\\\"quoted\"\r\n\tline\n"},
        {"nul inside", "a\0b"s},
        {"terminated", "abc\0"s},
        {"two terminators", "abc\0\0"s},
        {"empty", ""},
        {"only a terminator", "\0"s},
        {"every byte", AllBytes()},
        {"", "the unnamed value"},
        {"n\xc3\xa4me", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"looks escaped", "\\x00 \\n %41"},
        {"  padded  ", "  padded  "},
    };
    for (const auto& [name, data] : values) {
        ASSERT_TRUE(key->Write(name, data)) << name;
    }
    // Key names that need percent-encoding (including a trailing space), control bytes, non-ASCII
    // bytes, a four-level chain made in one call, and keys literally named after the root.
    for (const char* path : {"Software\\Tricky\\Empty Key", "Software\\Tricky\\100% [x] ",
                             "Software\\Tricky\\line\nbreak\ttab", "Software\\Tricky\\B\xc3\xbcro",
                             "Software\\Tricky\\a\\b\\c\\d", "HKLM\\Inner", "hkey_local_machine"}) {
        ASSERT_TRUE(store.CreateKey(path)) << path;
    }
}

// The root is passed with an empty name list, so section paths are written relative to the root.
std::string ExportAll(RegistryStore& store) {
    std::ostringstream out;
    WriteExport(store.Root(), {}, out);
    return out.str();
}

TEST(ExportImportTest, RoundTripIsExact) {
    test::TempDir dir;
    auto source = RegistryStore::Open(dir / "source.db");
    FillTricky(*source);
    const std::string text = ExportAll(*source);

    // A few lines, as a person would see them.
    EXPECT_TRUE(
        text.starts_with("VORNA Registry Export 1\n\n[HKEY_LOCAL_MACHINE]\n"
                         "\"at the root\"=\"r\"\n"))
        << text;
    EXPECT_NE(text.find("\n[Software\\Tricky]\n\"plain\"=\"text\"\n"), std::string::npos);
    // A trailing NUL is kept in the text as \x00, so "abc" and "abc\0" stay distinct values.
    EXPECT_NE(text.find("\n\"terminated\"=\"abc\\x00\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n[Software\\Tricky\\100%25 %5Bx%5D ]\n"), std::string::npos);
    // The key named HKLM is written with the full root name in front, because the reader drops one
    // leading root name; without it, Inner would be imported directly under the root.
    EXPECT_NE(text.find("\n[HKEY_LOCAL_MACHINE\\HKLM\\Inner]\n"), std::string::npos);

    auto target = RegistryStore::Open(dir / "target.db");
    auto parsed = ParseExport(text);
    ASSERT_TRUE(std::holds_alternative<std::vector<ImportedKey>>(parsed))
        << std::get<ImportError>(parsed).message;
    // ApplyImport's result tests false when the import succeeded; any other result fails the test
    // here.
    ASSERT_FALSE(ApplyImport(*target, std::get<std::vector<ImportedKey>>(parsed)));
    // Identical export text means no key, value, name or order was lost or changed by the trip.
    EXPECT_EQ(ExportAll(*target), text);

    // Byte for byte in the store too, not only in the text.
    auto copied = target->OpenKey("Software\\Tricky");
    ASSERT_TRUE(copied);
    // ReadRaw is compared value by value, so stored terminators and inner NULs must match, not
    // only the text.
    EXPECT_EQ(copied->Values().size(), source->OpenKey("Software\\Tricky")->Values().size());
    for (const auto& value : source->OpenKey("Software\\Tricky")->Values()) {
        EXPECT_EQ(copied->ReadRaw(value.name), value.data) << value.name;
    }
    EXPECT_TRUE(target->OpenKey("Software\\Tricky\\line\nbreak\ttab"));
    EXPECT_TRUE(target->OpenKey("HKLM\\Inner"));
    EXPECT_EQ(target->Root().Read("at the root"), "r");
}

// A key exported on its own keeps its full path in each section header and gets a section even
// though it holds no values; its subkeys follow.
TEST(ExportImportTest, ExportOfOneKeyKeepsItsFullPath) {
    test::TempDir dir;
    auto store = RegistryStore::Open(dir / "store.db");
    auto key = store->CreateKey("Software\\Part\\Sub");
    ASSERT_TRUE(key && key->Write("v", "1"));
    std::ostringstream out;
    WriteExport(*store->OpenKey("Software\\Part"), {"Software", "Part"}, out);
    EXPECT_EQ(
        out.str(),
        "VORNA Registry Export 1\n\n[Software\\Part]\n\n[Software\\Part\\Sub]\n\"v\"=\"1\"\n");
}

// The reader must accept a leading byte-order mark, CRLF endings, ';' comment lines, blank lines,
// whitespace around lines, an HKLM prefix and a last line without a line break.
TEST(ExportImportTest, LenientAboutLayout) {
    const std::string text =
        "\xEF\xBB\xBFVORNA Registry Export 1\r\n"
        "; a comment\r\n"
        "\r\n"
        "  [HKLM\\Software\\A]  \r\n"
        "\t\"name\"=\"value\"\r\n"
        "[HKEY_LOCAL_MACHINE]\n"
        "\"root\"=\"r\"";  // no final line break
    auto parsed = ParseExport(text);
    ASSERT_TRUE(std::holds_alternative<std::vector<ImportedKey>>(parsed))
        << std::get<ImportError>(parsed).message;
    const auto& keys = std::get<std::vector<ImportedKey>>(parsed);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].names, (std::vector<std::string>{"Software", "A"}));
    ASSERT_EQ(keys[0].values.size(), 1u);
    EXPECT_EQ(keys[0].values[0].name, "name");
    EXPECT_EQ(keys[0].values[0].data, "value");
    EXPECT_EQ(keys[0].values[0].line, 5u);
    EXPECT_TRUE(keys[1].names.empty());
    EXPECT_EQ(keys[1].values[0].data, "r");
}

// Each bad input must produce an ImportError whose line is the offending line and whose message
// contains the given text.
TEST(ExportImportTest, MalformedInputNamesItsLine) {
    const std::string header = "VORNA Registry Export 1\n";
    struct Case {
        std::string text;
        std::size_t line;
        std::string message;
    };
    const Case cases[] = {
        {"", 1, "not a VORNA registry export"},
        {"Windows Registry Editor Version 5.00\n", 1, "not a VORNA registry export"},
        {header + "\"a\"=\"b\"\n", 2, "must follow a [key] line"},
        {header + "[A]\n\"a\"=\"b\n", 3, "missing closing '\"'"},
        {header + "[A]\n\"a\"=\"\\q\"\n", 3, "unknown escape \\q"},
        {header + "[A]\n\"a\"=\"\\x4\"\n", 3, "\\x must be followed by two hexadecimal digits"},
        {header + "[A]\n\"a\"\"b\"\n", 3, "expected '=' after the value name"},
        {header + "[A]\n\"a\"=\"b\" tail\n", 3, "unexpected text after the value data"},
        {header + "[A]\nname=value\n", 3, "expected a [key] line"},
        {header + "[A\n", 2, "must end with ']'"},
        {header + "[]\n", 2, "empty key path"},
        {header + "[A\\\\B]\n", 2, "empty key name"},
        {header + "[A\\]\n", 2, "empty key name"},
        {header + "[A%4G]\n", 2, "% must be followed by two hexadecimal digits"},
        {header + "[A%5CB]\n", 2, "cannot hold a backslash"},
        {header + "\n\n[A]\n; fine\n[" + std::string(256, 'k') + "]\n", 6, "longer than 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ParseExport(c.text);
        ASSERT_TRUE(std::holds_alternative<ImportError>(parsed));
        const auto& error = std::get<ImportError>(parsed);
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

}  // namespace
}  // namespace vorna::vornareg
