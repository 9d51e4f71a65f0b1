#include "client/agent/session_presenter.hpp"

namespace vorna::client {

SessionPresenter::SessionPresenter(platform::SessionProvider& sessions,
                                   std::filesystem::path program, const EventWriter& events,
                                   TraceOutput& trace, std::chrono::milliseconds stop_grace)
    : sessions_(sessions),
      table_(stop_grace),
      launcher_(std::move(program), table_, events, trace),
      trace_(trace) {}

bool SessionPresenter::Present(const AlertRecord& alert, const std::string& text) {
    return PresentAlert(alert, text).kind == PresentationOutcome::Kind::kShown;
}

PresentationOutcome SessionPresenter::PresentAlert(const AlertRecord& alert,
                                                   const std::string& text) {
    const auto sessions = sessions_.ActiveSessions();
    bool started = false;
    bool console_seen = false;
    for (const auto& session : sessions) {
        if (session.console && !console_seen) {
            console_seen = true;
            started = launcher_.ConsoleSessionLauncher(session, text) || started;
        }
    }
    if (!console_seen) {
        trace_.Write("No session is attached to the console.\n");
    }
    started = launcher_.RemoteSessionScan(sessions, text) > 0 || started;
    if (!started) {
        trace_.Write("No user session could show alert " + alert.message_id +
                     "; it is not acknowledged.\n");
    }
    if (started) {
        return {};
    }
    if (sessions.empty()) {
        return {PresentationOutcome::Kind::kNoSession, "nobody is logged on"};
    }
    return {PresentationOutcome::Kind::kFailed, "no display process could be started"};
}

void SessionPresenter::ClearAll() {
    const auto asked = table_.ClearAlerts();
    trace_.Write("Clearing alerts: " + std::to_string(asked) +
                 " display process(es) asked to end.\n");
}

}  // namespace vorna::client
