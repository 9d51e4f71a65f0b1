/*
 * Tests DaemonNotifier, which shows a notice as one line on the given error stream and as an event
 * with id kNoticeEventId in the EventLog. The caption and the text are joined with ": ". On the
 * stream, line breaks collapse to one space and line breaks at either end are trimmed. The event
 * keeps the breaks, escaped.
 */
#include "platform/notice.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/eventlog.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::platform {
namespace {

TEST(DaemonNotifier, WritesWarningEventAndOneLine) {
    test::TempDir dir;
    test::ScopedEnv env("VORNA_EVENTLOG", (dir / "events.log").string());
    EventLog log("VORNA");
    std::ostringstream err;
    DaemonNotifier notifier(log, err);

    // The "\r\n\r\n" becomes one space on the stream but "\n\n" in the event.
    notifier.Show({"Tarvel Software",
                   "Error reading program settings from the registry.\r\n\r\nThe program will "
                   "now exit.",
                   NoticeIcon::Error});

    EXPECT_EQ(err.str(),
              "Tarvel Software: Error reading program settings from the registry. The program "
              "will now exit.\n");
    std::string events = test::ReadFile(dir / "events.log");
    // The event is logged as a warning even though the notice uses the Error icon.
    EXPECT_NE(events.find("\tVORNA\twarning\t100\tTarvel Software: Error reading program "
                          "settings from the registry.\\n\\nThe program will now exit.\n"),
              std::string::npos)
        << events;
    EXPECT_EQ(kNoticeEventId, 100u);
}

TEST(DaemonNotifier, TextWithoutCaptionStandsAlone) {
    test::TempDir dir;
    test::ScopedEnv env("VORNA_EVENTLOG", (dir / "events.log").string());
    EventLog log("src");
    std::ostringstream err;
    // With an empty caption no ": " prefix is written, and the leading and trailing line breaks
    // are removed.
    DaemonNotifier(log, err).Show({"", "\nleading and trailing\r\n", NoticeIcon::Warning});
    EXPECT_EQ(err.str(), "leading and trailing\n");
}

}  // namespace
}  // namespace vorna::platform
