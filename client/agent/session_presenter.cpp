/*
 * Sends each alert to the active sessions through the scheduler and ends all display processes on
 * a clear command. The constructor adopts display processes left by an earlier agent. Present
 * picks one console session plus every other session and ties them together with one tally, and
 * ClearAll hands over to the scheduler.
 */
#include "client/agent/session_presenter.hpp"

#include "platform/process_scan.hpp"

namespace vorna::client {

// table_ is declared before launcher_ and scheduler_, so it is built first; the launcher and the
// scheduler hold references to it.
SessionPresenter::SessionPresenter(platform::SessionProvider& sessions,
                                   std::filesystem::path program, const EventWriter& events,
                                   TraceOutput& trace, std::chrono::milliseconds stop_grace,
                                   DisplayLimits limits)
    : sessions_(sessions),
      table_(stop_grace),
      launcher_(std::move(program), table_, trace),
      trace_(trace),
      scheduler_(launcher_, table_, events, trace, limits) {
    // A restart (a crash, an upgrade) leaves the windows on screen: a clear command must
    // still reach them.
    std::size_t found = 0;
    for (int pid : platform::FindOrphansOf(launcher_.Program(), SessionLauncher::Options())) {
        found += table_.AddFound(pid) ? 1 : 0;
    }
    if (found > 0) {
        trace_.Write("Found " + std::to_string(found) +
                     " display process(es) of an earlier agent still on screen.\n");
    }
}

void SessionPresenter::Present(const AlertRecord& alert, const std::string& text,
                               PresentationDone done) {
    std::vector<platform::UserSession> targets;
    bool console_seen = false;
    for (auto& session : sessions_.ActiveSessions()) {
        if (session.console) {
            // One console session: a second one reported is the same seat.
            if (console_seen) {
                continue;
            }
            console_seen = true;
        }
        targets.push_back(std::move(session));
    }
    if (!console_seen) {
        trace_.Write("No session is attached to the console.\n");
    }
    if (targets.empty()) {
        done({PresentationResult::kNoSession, "no user session is active"});
        return;
    }
    // The tally waits for targets.size() outcomes. With two sessions, one reported window
    // acknowledges at once, but failure is reported only after both sessions fail.
    auto tally = std::make_shared<PresentationTally>(targets.size(), std::move(done));
    for (auto& session : targets) {
        scheduler_.Submit({std::move(session), text, alert.message_id, tally});
    }
}

void SessionPresenter::ClearAll() {
    // Counted before clearing, so the trace reports how many processes were running.
    const auto running = table_.Count();
    scheduler_.ClearAll();
    trace_.Write("Clearing alerts: " + std::to_string(running) +
                 " display process(es) asked to end.\n");
}

}  // namespace vorna::client
