// What the agent sends and logs for each kind of received message.
#include "client/agent/alert_handler.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::client {
namespace {

namespace proto = vorna::protocol;

// Records each presented message and calls `done` before `Present` returns, with shown or with
// failed and the reason "no window", as the constructor flag says. The handler therefore has its
// outcome before `HandleMessage` returns. `ClearAll` calls are only counted.
class FakePresenter : public AlertPresenter {
  public:
    explicit FakePresenter(bool starts) : starts_(starts) {}
    void Present(const AlertRecord& alert, const std::string&, PresentationDone done) override {
        shown.push_back(alert.message);
        done(starts_ ? PresentationOutcome{PresentationResult::kShown, {}}
                     : PresentationOutcome{PresentationResult::kFailed, "no window"});
    }
    void ClearAll() override { ++clears; }
    std::vector<std::string> shown;
    int clears = 0;

  private:
    bool starts_;
};

// One handler with what it writes to: events in a folder of its own, a trace, and the
// messages it sends.
struct HandlerRig {
    // Members are built in declaration order, and `handler` comes last. The scoped variable
    // already points at events.log inside `dir` when `EventWriter::ForClient` runs. `events`,
    // `trace` and `sent` also exist before the handler gets them. The send callback appends each
    // outgoing message to `sent` and reports success.
    explicit HandlerRig(AlertPresenter& presenter)
        : handler(
              [this](std::string_view m) {
                  sent.emplace_back(m);
                  return true;
              },
              presenter, events, trace) {}

    test::TempDir dir;
    test::ScopedEnv log{"VORNA_EVENTLOG", (dir / "events.log").string()};
    const EventWriter events = EventWriter::ForClient();
    std::ostringstream trace_text;
    TraceOutput trace{trace_text};
    std::vector<std::string> sent;
    AlertHandler handler;
};

// Every case uses this one fixed id, so the expected acknowledgements built with the same id match
// byte for byte.
std::string Wrapped(const std::string& request) {
    return proto::BuildWrappedAlert("20261212101010-0007", request);
}

proto::AlertRequest Request(const std::string& timer) {
    proto::AlertRequest r;
    r.broadcast_all = true;
    r.message = "Severe weather";
    r.timer = timer;
    return r;
}

// Each case gives the incoming text and whether the presenter reports shown. It also gives the
// single message expected out (empty means none), the event ids logged in order, and the ClearAll
// count. A silent test gets a plain acknowledgement with 3. Shown broadcasts and balloons get
// enveloped acknowledgements with 1 and 2. A failed broadcast gets an outcome carrying the
// presenter's reason. The clear command sends nothing but clears once, and status text neither
// sends nor logs.
TEST(AlertHandlerTest, EachKindIsAcknowledgedAndLoggedAsItShould) {
    const std::string id = "20261212101010-0007";
    struct Case {
        const char* what;
        std::string text;
        bool display_starts;
        std::string sent;  // empty: nothing sent
        std::vector<std::string> events;
        int clears;
    };
    const std::vector<Case> cases = {
        {"silent test",
         Wrapped(*proto::BuildTestRequest(Request("30"))),
         false,
         proto::BuildAcknowledgement(id, 3),
         {"13"},
         0},
        {"broadcast shown",
         Wrapped(*proto::BuildBroadcastRequest(Request("30"))),
         true,
         proto::BuildEnvelopedAcknowledgement(id, 1),
         {"12"},
         0},
        {"balloon shown",
         Wrapped(*proto::BuildBalloonRequest(Request("30"))),
         true,
         proto::BuildEnvelopedAcknowledgement(id, 2),
         {"12"},
         0},
        {"broadcast no display could show",
         Wrapped(*proto::BuildBroadcastRequest(Request("30"))),
         false,
         proto::BuildAlertOutcome(id, proto::kOutcomeFailed, "no window"),
         {"12"},
         0},
        {"clear command", Wrapped(proto::BuildClearRequest()), true, "", {"16"}, 1},
        {"status text", proto::BuildClientsConnectedStatus(2), true, "", {}, 0},
    };
    // A fresh presenter and rig for each case, so `sent`, the clear count and the events file
    // start empty.
    for (const auto& c : cases) {
        FakePresenter presenter(c.display_starts);
        HandlerRig rig(presenter);
        auto& sent = rig.sent;
        rig.handler.HandleMessage(c.text);
        // A non-empty expected message becomes a one-element vector, so at most one message may be
        // sent per case.
        EXPECT_EQ(sent, c.sent.empty() ? std::vector<std::string>{} : std::vector{c.sent})
            << c.what;
        std::vector<std::string> ids;
        std::istringstream lines(test::ReadFile(rig.dir / "events.log"));
        // Each log line has the fields shown below. After four tab-delimited reads, `field` holds
        // the fourth field, the event id.
        for (std::string line; std::getline(lines, line);) {
            // <time>\t<source>\t<type>\t<id>\t<text>
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 4; ++i) {
                std::getline(fields, field, '\t');
            }
            ids.push_back(field);
        }
        EXPECT_EQ(ids, c.events) << c.what;
        EXPECT_EQ(presenter.clears, c.clears) << c.what;
    }
}

// Presents as told: shown, or the outcome given.
class OutcomePresenter : public AlertPresenter {
  public:
    // Answers every presentation at once with the fixed outcome and counts how often it was asked.
    explicit OutcomePresenter(PresentationOutcome outcome) : outcome_(std::move(outcome)) {}
    void Present(const AlertRecord&, const std::string&, PresentationDone done) override {
        ++presented;
        done(outcome_);
    }
    void ClearAll() override {}
    int presented = 0;

  private:
    PresentationOutcome outcome_;
};

// The same broadcast is delivered twice. A shown alert is presented once but acknowledged on both
// deliveries. After no-session or failure it is presented again and each delivery sends its
// outcome. A reason containing "<VORNA>" reaches the server cut at the tag: "X server refused
// <VORNA>" becomes "X server refused ".
TEST(AlertHandlerTest, OutcomesReachTheServerAndARepeatedAlertIsNotShownTwice) {
    const std::string id = "20261212101010-0007";
    const std::string broadcast = Wrapped(*proto::BuildBroadcastRequest(Request("30")));
    struct Case {
        const char* what;
        PresentationOutcome outcome;
        std::vector<std::string> sent;  // for two deliveries of the same alert
        int presented;
    };
    const std::vector<Case> cases = {
        {"shown once, acknowledged twice",
         {PresentationResult::kShown, {}},
         {proto::BuildEnvelopedAcknowledgement(id, 1), proto::BuildEnvelopedAcknowledgement(id, 1)},
         1},
        {"no session: tried again on the repeat",
         {PresentationResult::kNoSession, "nobody is logged on"},
         {proto::BuildAlertOutcome(id, proto::kOutcomeNoSession, "nobody is logged on"),
          proto::BuildAlertOutcome(id, proto::kOutcomeNoSession, "nobody is logged on")},
         2},
        {"failure reason with a tag is cut",
         {PresentationResult::kFailed, "X server refused <VORNA>"},
         {proto::BuildAlertOutcome(id, proto::kOutcomeFailed, "X server refused "),
          proto::BuildAlertOutcome(id, proto::kOutcomeFailed, "X server refused ")},
         2},
    };
    for (const auto& c : cases) {
        OutcomePresenter presenter(c.outcome);
        HandlerRig rig(presenter);
        auto& sent = rig.sent;
        auto& handler = rig.handler;
        handler.HandleMessage(broadcast);
        handler.HandleMessage(broadcast);
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_EQ(presenter.presented, c.presented) << c.what;
    }
}

// Holds each presentation's outcome until the test tells it, as display processes that
// are still starting do.
class HeldPresenter : public AlertPresenter {
  public:
    // Keeps `done` instead of calling it, so the presentation stays in progress until the test
    // invokes it from `pending`.
    void Present(const AlertRecord&, const std::string&, PresentationDone done) override {
        pending.push_back(std::move(done));
    }
    void ClearAll() override {}
    std::vector<PresentationDone> pending;
};

// A server may send an alert again while the first delivery's windows are still
// starting (its registration catch-up races the broadcast): one window set, one answer.
TEST(AlertHandlerTest, ARepeatWhileTheFirstIsStartingIsNotShownAgain) {
    const std::string id = "20261212101010-0007";
    const std::string broadcast = Wrapped(*proto::BuildBroadcastRequest(Request("30")));
    struct Case {
        const char* what;
        PresentationOutcome outcome;
        std::size_t presented_after_outcome;  // after one more delivery
    };
    const std::vector<Case> cases = {
        {"shown: the later repeat is answered, not shown", {PresentationResult::kShown, {}}, 1},
        {"failed: the later repeat tries again", {PresentationResult::kFailed, "no window"}, 2},
    };
    for (const auto& c : cases) {
        HeldPresenter presenter;
        HandlerRig rig(presenter);
        auto& sent = rig.sent;
        auto& handler = rig.handler;
        // Two deliveries before any outcome.
        handler.HandleMessage(broadcast);
        handler.HandleMessage(broadcast);
        // One pending presentation and nothing sent show that the repeat waited on the first
        // instead of presenting again.
        ASSERT_EQ(presenter.pending.size(), 1u) << c.what;
        EXPECT_TRUE(sent.empty()) << c.what;
        // Completing the held presentation yields exactly one message for both deliveries.
        presenter.pending.front()(c.outcome);
        EXPECT_EQ(sent.size(), 1u) << c.what;
        // `pending` is never emptied, so the count includes the first entry. After shown, it stays
        // 1 because the repeat is answered without presenting. After failed, it reaches 2 because
        // the repeat presents again.
        handler.HandleMessage(broadcast);
        EXPECT_EQ(presenter.pending.size(), c.presented_after_outcome) << c.what;
    }
}

}  // namespace
}  // namespace vorna::client
