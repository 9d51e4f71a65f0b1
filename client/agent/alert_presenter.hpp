// Where the agent hands broadcast and balloon alerts to be shown: display processes in
// the user sessions (SessionPresenter). NoSessionPresenter serves where nothing may be
// launched, and no alert is acknowledged as shown there.
#pragma once

#include <string>

#include "client/agent/presentation_outcome.hpp"
#include "client/alert/alert_record.hpp"
#include "client/connection/trace_output.hpp"

namespace vorna::client {

class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    // Starts showing the received text (whose parse is `alert`) and returns without
    // waiting for it; `done` learns the outcome once (possibly before Present returns,
    // possibly on another thread, never after the presenter is gone).
    virtual void Present(const AlertRecord& alert, const std::string& text,
                         PresentationDone done) = 0;
    // Ends every display this agent started (a clear command).
    virtual void ClearAll() = 0;
};

// Nothing is launched: every alert is reported as having no session.
class NoSessionPresenter final : public AlertPresenter {
  public:
    explicit NoSessionPresenter(TraceOutput& trace) : trace_(trace) {}
    void Present(const AlertRecord& alert, const std::string& text, PresentationDone done) override;
    void ClearAll() override {}

  private:
    TraceOutput& trace_;
};

}  // namespace vorna::client
