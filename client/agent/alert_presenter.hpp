// Where the agent hands broadcast and balloon alerts to be shown: display processes in
// the user sessions (SessionPresenter). NoSessionPresenter serves where nothing may be
// launched, and no alert is acknowledged as shown there.
#pragma once

#include <string>

#include "client/agent/alert_record.hpp"
#include "client/connection/trace_output.hpp"

namespace vorna::client {

// How handing an alert to the screens went, as the server is told.
struct PresentationOutcome {
    enum class Kind { kShown, kFailed, kNoSession };
    Kind kind = Kind::kShown;
    std::string reason;  // why it failed
};

class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    // Present, with the reason when nothing could show it. Presenters that know more
    // than yes or no (no user session at all) say so here.
    virtual PresentationOutcome PresentAlert(const AlertRecord& alert, const std::string& text) {
        if (Present(alert, text)) {
            return {};
        }
        return {PresentationOutcome::Kind::kFailed, "no display could be started"};
    }
    // Starts showing the received text (whose parse is `alert`) and returns without
    // waiting for it: true when a display was started, so the alert is acknowledged.
    virtual bool Present(const AlertRecord& alert, const std::string& text) = 0;
    // Ends every display this agent started (a clear command).
    virtual void ClearAll() = 0;
};

// Nothing is launched: every alert is traced as not shown.
class NoSessionPresenter final : public AlertPresenter {
  public:
    explicit NoSessionPresenter(TraceOutput& trace) : trace_(trace) {}
    bool Present(const AlertRecord& alert, const std::string& text) override;
    PresentationOutcome PresentAlert(const AlertRecord& alert, const std::string& text) override;
    void ClearAll() override {}

  private:
    TraceOutput& trace_;
};

}  // namespace vorna::client
