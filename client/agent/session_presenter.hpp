// The agent service's presenter: each broadcast or balloon goes to a display process in
// the console session and in every other active graphical session; a clear command ends
// them all. The manager console does not use it: it launches nothing.
#pragma once

#include <filesystem>

#include "client/agent/alert_presenter.hpp"
#include "client/agent/display_process_table.hpp"
#include "client/agent/session_launcher.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

class SessionPresenter final : public AlertPresenter {
  public:
    SessionPresenter(platform::SessionProvider& sessions, std::filesystem::path program,
                     const EventWriter& events, TraceOutput& trace,
                     std::chrono::milliseconds stop_grace = DisplayProcessTable::kStopGrace);

    // True when at least one display process started (the alert is then acknowledged
    // once, however many sessions show it).
    bool Present(const AlertRecord& alert, const std::string& text) override;
    // No active session at all is told apart from sessions that could not show it.
    PresentationOutcome PresentAlert(const AlertRecord& alert, const std::string& text) override;
    void ClearAll() override;

    const DisplayProcessTable& Table() const { return table_; }

  private:
    platform::SessionProvider& sessions_;
    DisplayProcessTable table_;
    SessionLauncher launcher_;
    TraceOutput& trace_;
};

}  // namespace vorna::client
