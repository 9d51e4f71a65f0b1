// DisplayScheduler: the display processes of every user session, bounded. Per session
// at most `per_session` display processes live at once and one starts at a time; a
// start counts as shown only when the display process reports its window on screen
// within the deadline. Alerts that arrive meanwhile wait, at most `per_session` of them
// (older waiting ones give way to newer ones); when a new window must start and the
// session is full, its oldest window is ended. So the newest alert always reaches the
// screen, and a flood costs neither unbounded processes nor X clients.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/agent/display_process_table.hpp"
#include "client/agent/presentation_outcome.hpp"
#include "client/agent/session_launcher.hpp"
#include "client/connection/trace_output.hpp"
#include "common/event_messages.hpp"
#include "platform/descriptor_wait.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

struct DisplayLimits {
    // Three windows per session: two overlapping real alerts and a correction to one of
    // them stay on screen, while a flood holds at most three Qt processes (about 60 MB
    // and two X connections each) per session.
    std::size_t per_session = 3;
    // A display process on a loaded machine maps its window within a few seconds; one
    // that has not after this long is ended and the alert counts as not shown.
    std::chrono::milliseconds show_deadline{20000};
};

// One alert for one session.
struct DisplayJob {
    platform::UserSession session;
    std::string text;
    std::string message_id;
    std::shared_ptr<PresentationTally> tally;
};

class DisplayScheduler {
  public:
    DisplayScheduler(SessionLauncher& launcher, DisplayProcessTable& table,
                     const EventWriter& events, TraceOutput& trace, DisplayLimits limits);
    // Stops the scheduling thread; alerts still waiting or starting count as not shown.
    ~DisplayScheduler();
    DisplayScheduler(const DisplayScheduler&) = delete;
    DisplayScheduler& operator=(const DisplayScheduler&) = delete;

    void Submit(DisplayJob job);
    // Ends every display process; what waits or starts counts as not shown.
    void ClearAll();
    // Alerts waiting or starting in all sessions (tests, benches).
    std::size_t Backlog() const;

  private:
    using Clock = std::chrono::steady_clock;
    using Completion = std::function<void()>;
    struct Starting {
        int pid = -1;
        int channel = -1;
        Clock::time_point deadline;
        std::string received;
        DisplayJob job;
    };
    struct Lane {
        std::deque<DisplayJob> waiting;
        std::optional<Starting> starting;
        std::deque<int> shown;  // oldest first
    };

    void Run();
    // Under the lock: each helper adds what is to be told after the lock is released.
    void StartNext(Lane& lane, std::vector<Completion>& after);
    void ReadReport(Lane& lane, std::vector<Completion>& after);
    void Fail(const DisplayJob& job, const std::string& reason, bool log,
              std::vector<Completion>& after);
    void EndStarting(Lane& lane);

    SessionLauncher& launcher_;
    DisplayProcessTable& table_;
    const EventWriter& events_;
    TraceOutput& trace_;
    const DisplayLimits limits_;

    mutable std::mutex mutex_;
    std::map<std::string, Lane> lanes_;
    bool stop_ = false;
    platform::DescriptorWait wait_;
    std::thread thread_;
};

}  // namespace vorna::client
