// Trace lines: each starts with the local time to the millisecond, also when a line is
// written in pieces or several lines come in one trace.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "server/core/trace.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::server {
namespace {

TEST(TraceTest, TimeStampIsLocalIso8601WithMillisecondsAndOffset) {
    // 2026-12-12T20:23:50.123Z
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(1797107030123)};
    struct Case {
        const char* zone;
        const char* stamp;
    };
    const Case cases[] = {
        {"UTC0", "2026-12-12T20:23:50.123+00:00"},
        {"<+0530>-5:30", "2026-12-13T01:53:50.123+05:30"},
        {"<-03>3", "2026-12-12T17:23:50.123-03:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        test::ScopedEnv zone("TZ", c.zone);
        tzset();
        EXPECT_EQ(TraceTimeStamp(when), c.stamp);
    }
    tzset();
}

TEST(TraceTest, EveryLineStartsWithAStamp) {
    std::ostringstream out;
    Trace trace(kTraceBasic, out);
    trace(kTraceBasic, "Welcome sent to socket <", 7, ">\n");
    trace(kTraceBasic, "first\r\nsecond\n");
    trace(kTraceBasic, "Preparing SQL query...  ");  // finished by the next trace
    trace(kTraceBasic, "done\n");
    trace(kTraceAll, "not at this level\n");

    const std::string stamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2} )";
    const std::regex lines("(" + stamp + "[^\n]*\n)*");
    EXPECT_TRUE(std::regex_match(out.str(), lines)) << out.str();
    const std::regex expected(stamp + "Welcome sent to socket <7>\n" + stamp + "first\r\n" + stamp +
                              "second\n" + stamp + "Preparing SQL query\\.\\.\\.  done\n");
    EXPECT_TRUE(std::regex_match(out.str(), expected)) << out.str();
}

}  // namespace
}  // namespace vorna::server
