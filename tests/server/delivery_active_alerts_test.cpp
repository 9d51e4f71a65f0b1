// How long a request stays on screens, as the server keeps it active, and the time left
// written into a late delivery.
#include <gtest/gtest.h>

#include "protocol/message_forms.hpp"
#include "server/delivery/active_alerts.hpp"

namespace vorna::server {
namespace {

namespace proto = vorna::protocol;

// Builds an alert for everyone with the given timer text; the protocol builders wrap it, and their
// results are dereferenced without a check.
proto::AlertRequest Request(const std::string& timer, bool dismiss = true) {
    proto::AlertRequest r;
    r.broadcast_all = true;
    r.message = "m";
    r.timer = timer;
    r.client_may_dismiss = dismiss;
    return r;
}

TEST(ActiveAlertTimeTest, WhatStaysOnScreenAndForHowLong) {
    struct Case {
        const char* what;
        std::string request;
        std::optional<long long> seconds;  // nullopt: never active
        bool clear;
    };
    // Timer "-1" becomes 120 s, and a request the client may not dismiss stays 120 s whatever its
    // timer says; a test request is never active, and only the clear command counts as a clear
    // request.
    const std::vector<Case> cases = {
        {"broadcast 300 s", *proto::BuildBroadcastRequest(Request("300")), 300, false},
        {"client default", *proto::BuildBroadcastRequest(Request("-1")), 120, false},
        {"no dismiss closes after 120 s", *proto::BuildBroadcastRequest(Request("900", false)), 120,
         false},
        {"balloon", *proto::BuildBalloonRequest(Request("30")), 30, false},
        {"silent test", *proto::BuildTestRequest(Request("30")), std::nullopt, false},
        {"clear command", proto::BuildClearRequest(), std::nullopt, true},
        {"sender form", *proto::BuildSenderRequest(Request("45")), 45, false},
    };
    for (const Case& c : cases) {
        const auto time = TimeOnScreen(c.request);
        EXPECT_EQ(time.has_value(), c.seconds.has_value()) << c.what;
        if (time && c.seconds) {
            EXPECT_EQ(time->count(), *c.seconds) << c.what;
        }
        EXPECT_EQ(IsClearRequest(c.request), c.clear) << c.what;
    }
}

TEST(ActiveAlertTimeTest, TheTimeLeftReplacesTheTimerOnly) {
    const std::string request = *proto::BuildBroadcastRequest(Request("300"));
    // WithTimer rewrites only the timer value, so the expected text is the original with its first
    // "300" swapped for "17"; this only works while "300" appears nowhere earlier in the request.
    const std::string late = WithTimer(request, 17);
    EXPECT_EQ(TimeOnScreen(late)->count(), 17);
    std::string expected = request;
    expected.replace(expected.find("300"), 3, "17");
    EXPECT_EQ(late, expected);
    // A request without a timer is left as it is.
    EXPECT_EQ(WithTimer("<VORNA Broadcast></VORNA Broadcast>", 5),
              "<VORNA Broadcast></VORNA Broadcast>");
    // The exercise flag is recognised in both the manager broadcast form and the sender form; a
    // request built without the flag is not an exercise.
    proto::AlertRequest drill = Request("60");
    drill.exercise = true;
    EXPECT_TRUE(IsExercise(*proto::BuildBroadcastRequest(drill)));
    EXPECT_TRUE(IsExercise(*proto::BuildSenderRequest(drill)));
    EXPECT_FALSE(IsExercise(request));
}

}  // namespace
}  // namespace vorna::server
