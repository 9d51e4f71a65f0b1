// AlertThread / RemoteAlertThread as a display process runs them: the alert of one
// text is parsed, logged and shown in this session. A display process has no server
// socket, so acknowledgements are the agent's business and are not sent here.
#pragma once

#include <QScreen>
#include <memory>
#include <string>

#include "client/display/alert_clock.hpp"
#include "client/display/alert_dialog.hpp"
#include "client/display/alert_stop_flag.hpp"
#include "client/display/balloon.hpp"
#include "common/event_messages.hpp"
#include "platform/launch_proof.hpp"

namespace vorna::display {

// State of one display process: DisplayProcessMode, AlertStopFlag and the services
// every window of the process shares.
class DisplaySession {
  public:
    DisplaySession(const AlertClock& clock, const EventWriter& events);

    bool DisplayProcessMode() const { return display_process_mode_; }
    void SetDisplayProcessMode() { display_process_mode_ = true; }
    AlertStopFlag& StopFlag() { return stop_flag_; }
    const AlertClock& Clock() const { return clock_; }
    const EventWriter& Events() const { return events_; }
    // Where the agent learns that the window is on screen (or why not).
    void SetLaunchChannel(platform::LaunchChannel* channel) { channel_ = channel; }
    void ReportShown() {
        if (channel_ != nullptr) {
            channel_->ReportShown();
        }
    }
    void ReportFailed(std::string_view reason) {
        if (channel_ != nullptr) {
            channel_->ReportFailed(reason);
        }
    }

  private:
    platform::LaunchChannel* channel_ = nullptr;
    const AlertClock& clock_;
    const EventWriter& events_;
    bool display_process_mode_ = false;
    AlertStopFlag stop_flag_;
};

enum class AlertOutcome {
    kNotAnAlert,
    kSilentTest,
    kCleared,
    kWindowClosed,
    kBalloonRemoved,
};

// Shows the alert of `text` and runs the Qt event loop until it is gone; 1 after a
// window or balloon was shown and closed, 0 otherwise (the routine's own result).
// Needs a QApplication. The screen is the primary one unless given.
AlertOutcome AlertThread(DisplaySession& session, const std::string& text,
                         QScreen* screen = nullptr);
// The remote-session twin: never launches anything (a display process does not anyway).
AlertOutcome RemoteAlertThread(DisplaySession& session, const std::string& text,
                               QScreen* screen = nullptr);

}  // namespace vorna::display
