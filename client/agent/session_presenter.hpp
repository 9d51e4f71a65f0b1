// The agent service's presenter: each broadcast or balloon goes to a display process in
// the console session and in every other active graphical session, through the
// DisplayScheduler (bounded per session, acknowledged only once a window is reported on
// screen); a clear command ends them all. The manager console does not use it: it
// launches nothing.
#pragma once

#include <filesystem>

#include "client/agent/alert_presenter.hpp"
#include "client/agent/display_process_table.hpp"
#include "client/agent/display_scheduler.hpp"
#include "client/agent/session_launcher.hpp"
#include "common/event_messages.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

class SessionPresenter final : public AlertPresenter {
  public:
    SessionPresenter(platform::SessionProvider& sessions, std::filesystem::path program,
                     const EventWriter& events, TraceOutput& trace,
                     std::chrono::milliseconds stop_grace = DisplayProcessTable::kStopGrace,
                     DisplayLimits limits = {});

    // Shown (and acknowledged once) as soon as one session reports its window.
    void Present(const AlertRecord& alert, const std::string& text, PresentationDone done) override;
    void ClearAll() override;

    const DisplayProcessTable& Table() const { return table_; }
    const DisplayScheduler& Scheduler() const { return scheduler_; }

  private:
    platform::SessionProvider& sessions_;
    DisplayProcessTable table_;
    SessionLauncher launcher_;
    TraceOutput& trace_;
    DisplayScheduler scheduler_;
};

}  // namespace vorna::client
