/*
 * Tests event logging. FormatEventLine builds one tab-separated line from a UTC time, the source,
 * the type name, the event id, the escaped text and then NAME=value fields. EventLog writes one
 * such line per event to the file named by VORNA_EVENTLOG, or hands a field list to a journal
 * callback when it is given one. EventTextLines turns carriage returns into line feeds and drops
 * trailing ones before text goes to the journal. Failed writes are dropped without throwing.
 */
#include "platform/eventlog.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/test_support.hpp"

namespace vorna::platform {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

// getline adds no empty element after a final line feed, so the result has one entry per written
// line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(FormatEventLine, FieldsAreTabSeparatedWithUtcTime) {
    std::string line = FormatEventLine("VORNA", EventType::Warning, 7, "text");
    // The time is a UTC timestamp ending in Z, down to the second.
    std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z\tVORNA\twarning\t7\ttext)");
    EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(FormatEventLine, TypeNames) {
    EXPECT_NE(FormatEventLine("s", EventType::Information, 1, "").find("\tinformation\t1\t"),
              std::string::npos);
    EXPECT_NE(FormatEventLine("s", EventType::Error, 1, "").find("\terror\t1\t"),
              std::string::npos);
}

TEST(FormatEventLine, TextIsEscapedToOneLine) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Backslashes are doubled, so an escaped line feed in the text stays distinct from a literal
    // backslash-n; "%1" passes through unchanged.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\\\slash"},
        {"\\n is not a line end", "\\\\n is not a line end"},
        {"port [%1].", "port [%1]."},
    };
    for (const auto& c : cases) {
        std::string line = FormatEventLine("src", EventType::Information, 3, c.text);
        std::string tail = "\tsrc\tinformation\t3\t" + c.written;
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << c.text;
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
}

TEST(FormatEventLine, ExtraFieldsFollowTheTextAsNameValue) {
    // Names with lowercase letters, a leading underscore, a space, or no characters at all are
    // left out; kept values are escaped like the text.
    const EventField fields[] = {
        {"VORNA_PEER_ADDRESS", "192.0.2.7"},
        {"ESCAPED_1", "a\tb\nc"},
        {"lower_case", "left out"},
        {"_TRUSTED", "left out"},
        {"", "left out"},
        {"SPACE IN NAME", "left out"},
    };
    const std::string line = FormatEventLine("src", EventType::Warning, 9, "the\ttext", fields);
    const std::string tail =
        "\tsrc\twarning\t9\tthe\\ttext\tVORNA_PEER_ADDRESS=192.0.2.7\tESCAPED_1=a\\tb\\nc";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

TEST(EventLog, FileTargetTakesOneLinePerEvent) {
    TempDir dir;
    ScopedEnv env("VORNA_EVENTLOG", (dir / "events.log").string());
    EventLog log("VORNA");
    EXPECT_EQ(log.Source(), "VORNA");
    EXPECT_EQ(log.FilePath(), (dir / "events.log").string());

    log.Write(EventType::Information, 5, "started.\r\n");
    // The inner line feed is written escaped, so this event still takes a single file line.
    log.Write(EventType::Error, 8, "two\nlines");
    auto lines = Lines(ReadFile(dir / "events.log"));
    ASSERT_EQ(lines.size(), 2u);
    // Line feeds only, the trailing ones dropped.
    EXPECT_TRUE(lines[0].ends_with("\tVORNA\tinformation\t5\tstarted.")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\tVORNA\terror\t8\ttwo\\nlines")) << lines[1];
}

TEST(EventTextLines, CarriageReturnsBecomeLineFeeds) {
    struct Case {
        std::string text;
        std::string lines;
    };
    // Both "\r\n" and a lone "\r" become "\n", then trailing line feeds go: "started.\r\n\r\r\n"
    // becomes "started.\n\n\n" and then "started.".
    const Case cases[] = {
        {"plain", "plain"},
        {"a\r\nb", "a\nb"},
        {"lone\rreturn", "lone\nreturn"},
        {"started.\r\n\r\r\n", "started."},
        {"a\r\n\r\nb\n", "a\n\nb"},
        {"\r", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventTextLines(c.text), c.lines) << c.text;
    }
}

TEST(EventLog, JournalGetsTheFieldsWithLineFeedsOnly) {
    std::vector<std::vector<std::string>> entries;
    // The callback gets the event as NAME=value strings, with no timestamp field.
    EventLog log("VORNA", [&entries](std::span<const std::string> fields) {
        entries.emplace_back(fields.begin(), fields.end());
    });
    const EventField extra[] = {{"VORNA_USER", "ops"}, {"bad name", "left out"}};
    log.Write(EventType::Warning, 9, "one\r\n\rtwo\r\n", extra);
    ASSERT_EQ(entries.size(), 1u);
    // MESSAGE holds the EventTextLines form of the text, a warning maps to PRIORITY=4, the extra
    // field with a bad name is dropped, and the fields come in this order.
    const std::vector<std::string> expected = {
        "MESSAGE=one\n\ntwo", "SYSLOG_IDENTIFIER=VORNA", "PRIORITY=4",
        "VORNA_EVENT_ID=9",   "VORNA_USER=ops",
    };
    EXPECT_EQ(entries[0], expected);
}

TEST(EventLog, ConcurrentWritersDoNotInterleave) {
    TempDir dir;
    ScopedEnv env("VORNA_EVENTLOG", (dir / "events.log").string());
    constexpr int kThreads = 4;
    constexpr int kEvents = 200;
    // Long texts make a torn write likely if lines were written in pieces.
    const std::string filler(3000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread opens its own EventLog on the same file, so line integrity cannot rest
            // on one shared object.
            EventLog log("writer" + std::to_string(t));
            for (int i = 0; i < kEvents; ++i) {
                log.Write(EventType::Information, static_cast<unsigned>(i), filler);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto lines = Lines(ReadFile(dir / "events.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEvents));
    // Every writer and id pair must appear exactly once: no line lost, duplicated or merged.
    std::set<std::string> seen;
    for (const auto& line : lines) {
        // <time>\twriterN\tinformation\t<id>\t<filler>, nothing more, nothing less.
        std::size_t first = line.find('\t');
        std::size_t last = line.rfind('\t');
        ASSERT_NE(first, std::string::npos);
        ASSERT_EQ(line.substr(last + 1), filler) << line.substr(0, 80);
        std::string middle = line.substr(first + 1, last - first - 1);
        ASSERT_TRUE(std::regex_match(middle, std::regex(R"(writer\d\tinformation\t\d+)")))
            << middle;
        seen.insert(middle);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEvents));
}

TEST(EventLog, FailedWritesAreDropped) {
    // A file that cannot be opened, and a journal that may not exist: neither throws.
    {
        // The parent folder does not exist, so the file cannot be opened.
        ScopedEnv env("VORNA_EVENTLOG", "/nonexistent-folder/events.log");
        EventLog log("VORNA");
        EXPECT_NO_THROW(log.Write(EventType::Error, 1, "lost"));
    }
    {
        // nullopt unsets the variable, which leaves no file path and sends writes to the journal.
        ScopedEnv env("VORNA_EVENTLOG", std::nullopt);
        EventLog log("VORNA");
        EXPECT_TRUE(log.FilePath().empty());
        EXPECT_NO_THROW(log.Write(EventType::Information, 1, "to the journal\r\n"));
        const EventField fields[] = {{"VORNA_PEER_ADDRESS", "192.0.2.7"}, {"bad name", "x"}};
        EXPECT_NO_THROW(log.Write(EventType::Warning, 9, "with fields", fields));
    }
}

}  // namespace
}  // namespace vorna::platform
