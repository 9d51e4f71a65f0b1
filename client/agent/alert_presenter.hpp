// Where the agent hands broadcast and balloon alerts to be shown: display processes in
// the user sessions (SessionPresenter). NoSessionPresenter serves where nothing may be
// launched, and no alert is acknowledged as shown there.
#pragma once

#include <string>

#include "client/agent/alert_record.hpp"
#include "client/connection/trace_output.hpp"

namespace vorna::client {

class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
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
    void ClearAll() override {}

  private:
    TraceOutput& trace_;
};

}  // namespace vorna::client
