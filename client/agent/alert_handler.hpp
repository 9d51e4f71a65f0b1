// What the agent does with each received message: a test alert is acknowledged at once
// (bare STATUS, ALERTSTYLE 3, event 13); a clear command ends what this agent put on
// screen (event 16); a broadcast or balloon is logged (event 12), handed to the presenter
// and acknowledged (enveloped STATUS, ALERTSTYLE = kind) only when a display started.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

  private:
    void Acknowledge(const std::string& message);
    // The wrapped acknowledgement of a broadcast or balloon a display process shows.
    void SendAlertStatus(const AlertRecord& alert);

    Sender send_;
    AlertPresenter& presenter_;
    const EventWriter& events_;
    TraceOutput& trace_;
};

}  // namespace vorna::client
