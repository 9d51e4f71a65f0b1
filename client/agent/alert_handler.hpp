// What the agent does with each received message: a test alert is acknowledged at once
// (bare STATUS, ALERTSTYLE 3, event 13); a clear command ends what this agent put on
// screen (event 16); a broadcast or balloon is logged (event 12) and handed to the
// presenter, and its outcome goes to ReportPresentation: acknowledged (enveloped STATUS,
// ALERTSTYLE = kind) only once a display process has reported its window on screen.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "client/agent/alert_presenter.hpp"
#include "client/connection/trace_output.hpp"
#include "common/event_messages.hpp"

namespace vorna::client {

class AlertHandler {
  public:
    // Writes one whole message on the current socket; false when it could not.
    using Sender = std::function<bool(std::string_view message)>;

    AlertHandler(Sender send, AlertPresenter& presenter, const EventWriter& events,
                 TraceOutput& trace);
    // Outcomes that arrive later are dropped.
    ~AlertHandler();
    AlertHandler(const AlertHandler&) = delete;
    AlertHandler& operator=(const AlertHandler&) = delete;

    // AlertThread's work for one message; texts without an alert are dropped.
    void HandleMessage(const std::string& text);

    // The one place where the outcome of showing a broadcast or balloon is told: the
    // acknowledgement when it is on a screen, a trace otherwise (the presenter has
    // logged each session's failure).
    void ReportPresentation(const AlertRecord& alert, const PresentationOutcome& outcome);

    // Alerts shown and still on screen are remembered by MessageID (at most this many):
    // the same alert delivered again (the server restarted, or the agent reconnected
    // before its acknowledgement went out) is acknowledged, not shown twice.
    static constexpr std::size_t kShownKept = 256;

  private:
    using Clock = std::chrono::steady_clock;
    enum class Seen { kNew, kStarting, kOnScreen };
    // Whether the alert is new, still being put on screen, or on screen already; a new
    // one is marked as starting, so a repeat that arrives before its outcome is not
    // shown a second time (a server may send it again on registration).
    Seen Claim(const AlertRecord& alert);
    void NoteShown(const AlertRecord& alert);
    void NoteOutcome(const AlertRecord& alert);
    void Acknowledge(const std::string& message);
    // The wrapped acknowledgement of a broadcast or balloon a display process shows.
    void SendAlertStatus(const AlertRecord& alert);

    // Lets outcomes reach this handler only while it exists.
    struct Gate {
        std::mutex mutex;
        AlertHandler* handler = nullptr;
    };

    Sender send_;
    AlertPresenter& presenter_;
    const EventWriter& events_;
    TraceOutput& trace_;
    std::shared_ptr<Gate> gate_;
    // MessageID, until when; outcomes arrive on other threads.
    std::mutex shown_mutex_;
    std::unordered_map<std::string, Clock::time_point> shown_;
    // MessageIDs whose display processes have not yet told their outcome.
    std::unordered_set<std::string> starting_;
};

}  // namespace vorna::client
