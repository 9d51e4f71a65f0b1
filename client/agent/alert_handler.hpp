// What the agent does with each received message: a test alert is acknowledged at once
// (bare STATUS, ALERTSTYLE 3, event 13); a clear command ends what this agent put on
// screen (event 16); a broadcast or balloon is logged (event 12), handed to the presenter
// and acknowledged (enveloped STATUS, ALERTSTYLE = kind) only when a display started.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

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

    // AlertThread's work for one message; texts without an alert are dropped.
    void HandleMessage(const std::string& text);

    // Alerts shown and still on screen are remembered by MessageID (at most this many):
    // the same alert delivered again (the server restarted, or the agent reconnected
    // before its acknowledgement went out) is acknowledged, not shown twice.
    static constexpr std::size_t kShownKept = 256;

  private:
    using Clock = std::chrono::steady_clock;
    // True when the alert is on screen already; otherwise it is noted as shown.
    bool AlreadyShown(const AlertRecord& alert);
    void NoteShown(const AlertRecord& alert);

    void Acknowledge(const std::string& message);
    // The wrapped acknowledgement of a broadcast or balloon a display process shows.
    void SendAlertStatus(const AlertRecord& alert);

    Sender send_;
    AlertPresenter& presenter_;
    const EventWriter& events_;
    TraceOutput& trace_;
    std::unordered_map<std::string, Clock::time_point> shown_;  // MessageID, until when
};

}  // namespace vorna::client
