/*
 * Checks `ParseAlert` on three things. It checks which kind a text yields and which tag wins when
 * several are present. It checks how AlertTimer becomes a number and when an alert counts as a
 * clear command. It checks that fields are read, cut to fixed widths, or left at their defaults.
 * `Wrap` and `Request` build inputs with the protocol's builders, so the parser is checked against
 * the forms those builders produce, while the other cases use literal text.
 */
#include "client/alert/alert_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/message_forms.hpp"

namespace vorna::client {
namespace {

std::string Wrap(const std::string& block) {
    return protocol::BuildWrappedAlert("20261212101010-0001", block);
}

protocol::AlertRequest Request(const std::string& timer, bool dismiss = true) {
    protocol::AlertRequest r;
    r.message = "Lockdown: stay in your room";
    r.level = 5;
    r.sound = 5;
    r.timer = timer;
    r.balloon_title = "Campus";
    r.client_may_dismiss = dismiss;
    return r;
}

// TEST outranks both broadcast and balloon, in either order, and balloon outranks broadcast. An
// opening tag without its closing tag, status text and auth answers all yield no alert.
TEST(ParseAlertTest, KindsAndTheirOverrides) {
    struct Case {
        const char* what;
        std::string text;
        AlertKind kind;
    };
    const std::vector<Case> cases = {
        {"broadcast", Wrap(*protocol::BuildBroadcastRequest(Request("30"))), AlertKind::kBroadcast},
        {"balloon", Wrap(*protocol::BuildBalloonRequest(Request("30"))), AlertKind::kBalloon},
        {"test", Wrap(*protocol::BuildTestRequest(Request("30"))), AlertKind::kTest},
        {"sender's form", Wrap(*protocol::BuildSenderRequest(Request("30"))),
         AlertKind::kBroadcast},
        {"broadcast and test", "<VORNA Broadcast></VORNA Broadcast><VORNA TEST></VORNA TEST>",
         AlertKind::kTest},
        {"test and balloon", "<VORNA TEST></VORNA TEST><VORNA Balloon></VORNA Balloon>",
         AlertKind::kTest},
        {"balloon over broadcast",
         "<VORNA Balloon></VORNA Balloon><VORNA Broadcast></VORNA Broadcast>", AlertKind::kBalloon},
        {"opening tag alone", "<VORNA Broadcast><AlertMessage>x</AlertMessage>", AlertKind::kNone},
        {"status text", "<VORNA><STATUS>Clients Connected: 3</STATUS></VORNA>", AlertKind::kNone},
        {"auth answer", "<VORNA><AUTH>APPROVED</AUTH></VORNA>", AlertKind::kNone},
    };
    for (const auto& c : cases) {
        const auto alert = ParseAlert(c.text);
        // `kNone` in the table stands for an empty result.
        EXPECT_EQ(alert.has_value(), c.kind != AlertKind::kNone) << c.what;
        if (alert) {
            EXPECT_EQ(alert->kind, c.kind) << c.what;
        }
    }
}

TEST(ParseAlertTest, TimerValues) {
    struct Case {
        const char* what;
        std::string body;
        int timer;
        bool clears;
    };
    // -1 becomes the default 120. Zero, empty, non-numeric or absent timers give 0 and make a
    // clear command. Other negatives are kept as they are. Leading blanks are skipped and trailing
    // text ignored, so "  90s" gives 90.
    const std::vector<Case> cases = {
        {"default", "<AlertTimer>-1</AlertTimer>", 120, false},
        {"seconds", "<AlertTimer>45</AlertTimer>", 45, false},
        {"zero", "<AlertTimer>0</AlertTimer>", 0, true},
        {"empty", "<AlertTimer></AlertTimer>", 0, true},
        {"not a number", "<AlertTimer>soon</AlertTimer>", 0, true},
        {"absent", "", 0, true},
        {"other negative", "<AlertTimer>-5</AlertTimer>", -5, false},
        {"leading blanks and digits", "<AlertTimer>  90s</AlertTimer>", 90, false},
    };
    for (const auto& c : cases) {
        const auto alert = ParseAlert("<VORNA Broadcast>" + c.body + "</VORNA Broadcast>");
        ASSERT_TRUE(alert) << c.what;
        EXPECT_EQ(alert->timer, c.timer) << c.what;
        EXPECT_EQ(alert->IsClearCommand(), c.clears) << c.what;
    }
    // The manager's clear request is a clear command; a test with timer 0 is not.
    EXPECT_TRUE(ParseAlert(Wrap(protocol::BuildClearRequest()))->IsClearCommand());
    // A clear command depends on the kind as well as the timer: a test alert with timer 0 does not
    // clear.
    EXPECT_FALSE(ParseAlert(Wrap(*protocol::BuildTestRequest(Request("0"))))->IsClearCommand());
}

TEST(ParseAlertTest, FieldsAreReadAndCutToTheirWidths) {
    // `Request("-1", false)` turns off client dismissal, so `dismiss_allowed` is expected as 0.
    const auto alert = ParseAlert(Wrap(*protocol::BuildBroadcastRequest(Request("-1", false))));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "Lockdown: stay in your room");
    EXPECT_EQ(alert->level, 5);
    EXPECT_EQ(alert->sound, 5);
    EXPECT_EQ(alert->message_id, "20261212101010-0001");
    EXPECT_EQ(alert->balloon_title, "Campus");
    EXPECT_EQ(alert->dismiss_allowed, 0);

    // Oversized fields are cut: the 30-character id to its first 24, the 300-character title to
    // 254, and the 2000-character message to 1023.
    const std::string long_id(30, '7');
    const std::string long_title(300, 't');
    const std::string long_text(2000, 'm');
    const auto cut = ParseAlert(
        "<VORNA Balloon><MessageID>" + long_id + "</MessageID><BalloonTitle>" + long_title +
        "</BalloonTitle><AlertMessage>" + long_text + "</AlertMessage></VORNA Balloon>");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->message_id, long_id.substr(0, 24));
    EXPECT_EQ(cut->balloon_title.size(), 254u);
    EXPECT_EQ(cut->message.size(), 1023u);
    // Absent fields keep their defaults; no ClientDismiss means the user may dismiss.
    EXPECT_EQ(cut->level, 0);
    EXPECT_EQ(cut->sound, 0);
    EXPECT_EQ(cut->dismiss_allowed, 1);
}

}  // namespace
}  // namespace vorna::client
