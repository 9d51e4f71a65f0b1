/*
 * Checks the manager side of sending alerts. ComposeAlert turns an AlertForm into the exact
 * request text or a Refusal, and AlertSendFlow adds a confirmation, the send and a notice around
 * it. FireDrill is the baseline form, and the cases copy it and change fields through With.
 * Recorder plays confirmer, sender and notifier at once: it answers each question with its
 * scripted yes and records what was asked, sent and shown.
 */
#include "manager/alert_composer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/alert_levels.hpp"
#include "manager/alert_send_flow.hpp"

namespace vorna::manager {
namespace {

// The worked example of the broadcast page.
AlertForm FireDrill() {
    // Selected rows are kind and name pairs; Subnet Lab and Zone North land in AlertSubnet and
    // AlertZone of kFireDrillRequest.
    AlertForm form;
    form.kind = AlertPageKind::kBroadcast;
    form.message = "Fire drill";
    form.level_name = "Orange";
    form.sound_name = "Orange Alert Sound";
    form.broadcast_all = false;
    form.selected = {{"Subnet", "Lab"}, {"Zone", "North"}};
    return form;
}

// Elements run together up to AlertMessage; from there each element is followed by a newline, and
// the request ends with CRLF and #EndOfLine. Orange gives level and sound 4, the default timer
// gives -1, and the empty balloon title is still sent.
const std::string kFireDrillRequest =
    "<VORNA Broadcast><BroadcastMessage>0</BroadcastMessage><AlertZone>North</AlertZone>"
    "<AlertSubnet>Lab</AlertSubnet><AlertSelf>1</AlertSelf><AlertMessage>Fire drill"
    "</AlertMessage>\n<AlertLevel>4</AlertLevel>\n<AlertSound>4</AlertSound>\n<AlertTimer>-1"
    "</AlertTimer>\n<BalloonTitle></BalloonTitle>\n</VORNA Broadcast>\r\n#EndOfLine.";

TEST(AlertComposer, WorkedExampleByteForByte) {
    const auto result = ComposeAlert(FireDrill());
    ASSERT_EQ(result.refusal, Refusal::kNone);
    EXPECT_EQ(result.request, kFireDrillRequest);
}

struct FormCase {
    const char* name;
    AlertForm form;
    std::string expected;
};

// Takes the form by value, so the caller's form is left alone and each case gets its own copy.
AlertForm With(AlertForm form, const std::function<void(AlertForm&)>& change) {
    change(form);
    return form;
}

TEST(AlertComposer, PageForms) {
    const std::string tail_no_title = "\n<BalloonTitle></BalloonTitle>\n";
    // Setting broadcast_all changes only BroadcastMessage to 1; the zone and subnet rows are still
    // sent.
    const FormCase cases[] = {
        {"broadcast-all-rows-still-sent",
         With(FireDrill(), [](AlertForm& f) { f.broadcast_all = true; }),
         "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertZone>North</AlertZone>"
         "<AlertSubnet>Lab</AlertSubnet><AlertSelf>1</AlertSelf><AlertMessage>Fire drill"
         "</AlertMessage>\n<AlertLevel>4</AlertLevel>\n<AlertSound>4</AlertSound>\n<AlertTimer>"
         "-1</AlertTimer>" +
             tail_no_title + "</VORNA Broadcast>\r\n#EndOfLine."},
        {"email-only-no-self-no-dismiss-timer-sound-none",
         With(FireDrill(),
              [](AlertForm& f) {
                  // Email alone, with no rows, still counts as a destination: AlertZone holds the
                  // e-mail marker and AlertSelf becomes 0. Level Test gives 0, sound (None) gives
                  // -1, and the timer text 360 is sent as typed. A ClientDismiss 0 element follows
                  // the title.
                  f.selected.clear();
                  f.email = true;
                  f.not_to_self = true;
                  f.allow_dismiss = false;
                  f.use_default_timer = false;
                  f.timer_text = "360";
                  f.level_name = "Test";
                  f.sound_name = "(None)";
              }),
         "<VORNA Broadcast><BroadcastMessage>0</BroadcastMessage><AlertZone><e-mail BROADCAST>"
         "</AlertZone><AlertSubnet></AlertSubnet><AlertSelf>0</AlertSelf><AlertMessage>Fire "
         "drill</AlertMessage>\n<AlertLevel>0</AlertLevel>\n<AlertSound>-1</AlertSound>\n"
         "<AlertTimer>360</AlertTimer>" +
             tail_no_title + "<ClientDismiss>0</ClientDismiss>\n</VORNA Broadcast>\r\n#EndOfLine."},
        {"zone-named-subnet-and-two-zones",
         With(FireDrill(),
              [](AlertForm& f) {
                  // A zone named Subnet stays a zone: zone names are joined with semicolons, the
                  // e-mail marker follows them, and AlertSubnet is left empty.
                  f.selected = {{"Zone", "Subnet"}, {"Zone", "South"}};
                  f.email = true;
              }),
         "<VORNA Broadcast><BroadcastMessage>0</BroadcastMessage><AlertZone>Subnet;South;"
         "<e-mail BROADCAST></AlertZone><AlertSubnet></AlertSubnet><AlertSelf>1</AlertSelf>"
         "<AlertMessage>Fire drill</AlertMessage>\n<AlertLevel>4</AlertLevel>\n<AlertSound>4"
         "</AlertSound>\n<AlertTimer>-1</AlertTimer>" +
             tail_no_title + "</VORNA Broadcast>\r\n#EndOfLine."},
        {"balloon",
         With(FireDrill(),
              [](AlertForm& f) {
                  // On the balloon page, level and sound go out as 0 and the title is filled in.
                  f.kind = AlertPageKind::kBalloon;
                  f.balloon_title = "Notice";
                  f.email = true;  // not on this page: ignored
              }),
         "<VORNA Balloon><BroadcastMessage>0</BroadcastMessage><AlertZone>North</AlertZone>"
         "<AlertSubnet>Lab</AlertSubnet><AlertSelf>1</AlertSelf><AlertMessage>Fire drill"
         "</AlertMessage>\n<AlertLevel>0</AlertLevel>\n<AlertSound>0</AlertSound>\n<AlertTimer>"
         "-1</AlertTimer>\n<BalloonTitle>Notice</BalloonTitle>\n</VORNA Balloon>\r\n"
         "#EndOfLine."},
        {"silent-test",
         With(FireDrill(),
              [](AlertForm& f) {
                  // A silent test sends an empty message and an empty timer, with level and sound
                  // 0.
                  f.kind = AlertPageKind::kSilentTest;
                  f.message.clear();
                  f.not_to_self = true;  // not on this page: self stays 1
              }),
         "<VORNA TEST><BroadcastMessage>0</BroadcastMessage><AlertZone>North</AlertZone>"
         "<AlertSubnet>Lab</AlertSubnet><AlertSelf>1</AlertSelf><AlertMessage></AlertMessage>\n"
         "<AlertLevel>0</AlertLevel>\n<AlertSound>0</AlertSound>\n<AlertTimer></AlertTimer>\n"
         "<BalloonTitle></BalloonTitle>\n</VORNA TEST>\r\n#EndOfLine."},
    };
    for (const auto& c : cases) {
        const auto result = ComposeAlert(c.form);
        ASSERT_EQ(result.refusal, Refusal::kNone) << c.name;
        EXPECT_EQ(result.request, c.expected) << c.name;
    }
}

TEST(AlertComposer, Refusals) {
    struct Case {
        const char* name;
        AlertForm form;
        Refusal refusal;
    };
    // Each timer case turns off the default timer and supplies its own text. Zero in any spelling,
    // empty, non-digits, a sign, trailing letters and four digits are refused, while PageForms
    // shows 360 accepted.
    auto timer = [](std::string text) {
        return With(FireDrill(), [text](AlertForm& f) {
            f.use_default_timer = false;
            f.timer_text = text;
        });
    };
    const Case cases[] = {
        {"no-destination", With(FireDrill(), [](AlertForm& f) { f.selected.clear(); }),
         Refusal::kNoDestination},
        {"email-counts-on-broadcast-page-only",
         With(FireDrill(),
              [](AlertForm& f) {
                  // An email flag with no rows gives no destination on the balloon page.
                  f.kind = AlertPageKind::kBalloon;
                  f.selected.clear();
                  f.email = true;
              }),
         Refusal::kNoDestination},
        {"timer-zero", timer("0"), Refusal::kBadTimer},
        {"timer-zeros", timer("000"), Refusal::kBadTimer},
        {"timer-empty", timer(""), Refusal::kBadTimer},
        {"timer-word", timer("abc"), Refusal::kBadTimer},
        {"timer-negative", timer("-5"), Refusal::kBadTimer},
        {"timer-digits-then-word", timer("1x"), Refusal::kBadTimer},
        {"timer-more-digits-than-sent", timer("3600"), Refusal::kBadTimer},
        {"tag-in-message", With(FireDrill(), [](AlertForm& f) { f.message = "x</AlertMessage>y"; }),
         Refusal::kUnsendable},
        {"tag-in-title",
         With(FireDrill(),
              [](AlertForm& f) {
                  f.kind = AlertPageKind::kBalloon;
                  f.balloon_title = "<BalloonTitle>";
              }),
         Refusal::kUnsendable},
        {"longer-than-a-server-block",
         With(FireDrill(),
              [](AlertForm& f) {
                  // A 4000-character message plus 500 zone names pushes the request past the size
                  // the composer accepts.
                  f.message = std::string(4000, 'm');
                  f.selected.clear();
                  for (int i = 0; i < 500; ++i) {
                      f.selected.push_back({"Zone", "zone-" + std::to_string(i)});
                  }
              }),
         Refusal::kUnsendable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComposeAlert(c.form).refusal, c.refusal) << c.name;
    }
}

// What the Send and Clear Alerts buttons lead to, with the person's answer scripted.
struct Recorder : Confirmer, RequestSender, platform::Notifier {
    // Each question is answered at once with the scripted yes, and caption and text are recorded
    // joined by |.
    void Ask(const std::string& caption, const std::string& text, Answer answer) override {
        questions.push_back(caption + "|" + text);
        answer(yes);
    }
    // When not connected, nothing is recorded and the flow sees a failed send.
    bool SendRequest(std::string_view request) override {
        if (!connected) {
            return false;
        }
        sent.emplace_back(request);
        return true;
    }
    void Show(const platform::Notice& notice) override {
        notices.push_back(notice.caption + "|" + notice.text);
    }
    bool yes = true;
    bool connected = true;
    std::vector<std::string> questions;
    std::vector<std::string> sent;
    std::vector<std::string> notices;
};

// Table of the Send and Clear flows: which question is asked, whether one request goes out, and
// the notice shown. Declines and an unreachable server send nothing, and a form with no
// destination is refused before any question. Declining the broadcast page and declining the
// balloon page give differently worded notices.
TEST(AlertSendFlow, ConfirmSendAndTell) {
    struct Case {
        const char* name;
        AlertForm form;
        bool yes;
        bool connected;
        bool clear;
        std::vector<std::string> questions;
        std::size_t sent;
        std::string notice;
    };
    AlertForm balloon = FireDrill();
    balloon.kind = AlertPageKind::kBalloon;
    AlertForm nowhere = FireDrill();
    nowhere.selected.clear();
    const std::string send_q = "Please Confirm|Send message?";
    const std::string clear_q = "Please Confirm|Clear all currently displaying alert messages?";
    const Case cases[] = {
        {"sent",
         FireDrill(),
         true,
         true,
         false,
         {send_q},
         1,
         "VORNA Manager|Emergency Alert Message Sent!"},
        {"declined-broadcast",
         FireDrill(),
         false,
         true,
         false,
         {send_q},
         0,
         "Broadcast Cancelled.|Broadcast Cancelled."},
        {"declined-balloon",
         balloon,
         false,
         true,
         false,
         {send_q},
         0,
         "Broadcast Cancelled|Broadcast cancelled."},
        {"server-unreachable",
         FireDrill(),
         true,
         false,
         false,
         {send_q},
         0,
         "VORNA Manager|" + std::string(kNotReachableText)},
        {"no-destination-asks-nothing",
         nowhere,
         true,
         true,
         false,
         {},
         0,
         "VORNA Manager|Please select the broadcast checkbox or a zone to send the message."},
        {"clear",
         FireDrill(),
         true,
         true,
         true,
         {clear_q},
         1,
         "VORNA Manager|Clear alert command sent!"},
        {"clear-declined",
         FireDrill(),
         false,
         true,
         true,
         {clear_q},
         0,
         "Broadcast Cancelled.|Broadcast Cancelled."},
        {"clear-unreachable",
         FireDrill(),
         true,
         false,
         true,
         {clear_q},
         0,
         "VORNA Manager|" + std::string(kNotReachableText)},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.yes = c.yes;
        r.connected = c.connected;
        AlertSendFlow flow(r, r, r);
        if (c.clear) {
            flow.ClearAlerts(c.form);
        } else {
            flow.Send(c.form);
        }
        EXPECT_EQ(r.questions, c.questions) << c.name;
        EXPECT_EQ(r.sent.size(), c.sent) << c.name;
        // Each case must end with exactly one notice, whether the request was sent, declined,
        // refused or not delivered.
        EXPECT_EQ(r.notices, std::vector<std::string>{c.notice}) << c.name;
        if (c.sent == 1) {
            // A sent clear is checked against a fixed request with BroadcastMessage 1, an empty
            // zone and timer 0; a sent alert is checked against the worked example.
            EXPECT_EQ(r.sent[0], c.clear ? "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage>"
                                           "<AlertZone></AlertZone><AlertTimer>0</AlertTimer>"
                                           "</VORNA Broadcast>\r\n#EndOfLine."
                                         : kFireDrillRequest)
                << c.name;
        }
    }
}

// A bad timer and a tag in the message are refused by ComposeAlert, so the flow asks nothing,
// sends nothing and shows a single notice.
TEST(AlertSendFlow, RefusalsSendNothingAndAskNothing) {
    AlertForm bad_timer = FireDrill();
    bad_timer.use_default_timer = false;
    bad_timer.timer_text = "0";
    AlertForm tagged = FireDrill();
    tagged.message = "<VORNA Broadcast>";
    for (const auto& form : {bad_timer, tagged}) {
        Recorder r;
        AlertSendFlow flow(r, r, r);
        flow.Send(form);
        EXPECT_TRUE(r.questions.empty());
        EXPECT_TRUE(r.sent.empty());
        EXPECT_EQ(r.notices.size(), 1u);
    }
}

}  // namespace
}  // namespace vorna::manager

// The level swatches: black or white text, whichever reads better on the colour.
TEST(AlertLevels, SwatchTextContrast) {
    // dark is the expected result of DarkTextOn: Orange, Yellow, Green and White expect true,
    // while Red, Blue and Black expect false.
    struct Case {
        const char* level;
        int r, g, b;
        bool dark;
    };
    const Case cases[] = {{"Red", 0xd0, 0x10, 0x10, false},   {"Orange", 0xff, 0x8c, 0x00, true},
                          {"Yellow", 0xff, 0xd7, 0x00, true}, {"Green", 0x10, 0xa0, 0x30, true},
                          {"Blue", 0x10, 0x50, 0xd0, false},  {"Black", 0, 0, 0, false},
                          {"White", 255, 255, 255, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(vorna::manager::DarkTextOn(c.r, c.g, c.b), c.dark) << c.level;
    }
}
