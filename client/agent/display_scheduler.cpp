/*
 * Shows alerts through display processes, with one lane per user session keyed by session id and
 * uid. Submit queues a job in its lane, and one worker thread (Run) starts at most one display
 * process per lane at a time. Run then watches that process's report channel until a shown line, a
 * failure line, a closed channel or the deadline, and reports the result to the job's tally. Per
 * lane, at most per_session jobs wait and at most per_session processes stay shown, with the
 * oldest giving way. All lane state is guarded by mutex_, and completions collected in `after` run
 * only after the lock is released.
 */
#include "client/agent/display_scheduler.hpp"

#include <algorithm>

#include "platform/launch_proof.hpp"

namespace vorna::client {

namespace {

// A report line is short; anything longer is not from a display process of ours.
constexpr std::size_t kReportLimit = 1024;

// Session "3" with uid 1000 gives "3/1000"; the same session id with another uid gets its own
// lane.
std::string LaneKey(const platform::UserSession& session) {
    return session.id + "/" + std::to_string(session.uid);
}

std::string Where(const platform::UserSession& session) {
    return "session " + session.id + " (user id " + std::to_string(session.uid) + ")";
}

}  // namespace

DisplayScheduler::DisplayScheduler(SessionLauncher& launcher, DisplayProcessTable& table,
                                   const EventWriter& events, TraceOutput& trace,
                                   DisplayLimits limits)
    : launcher_(launcher),
      table_(table),
      events_(events),
      trace_(trace),
      limits_(limits.per_session == 0 ? DisplayLimits{1, limits.show_deadline} : limits),
      thread_([this] { Run(); }) {}

DisplayScheduler::~DisplayScheduler() {
    std::vector<Completion> after;
    {
        std::lock_guard lock(mutex_);
        // The worker is stopped and joined before leftover jobs are failed, so Run never sees
        // lanes being torn down; these failures are traced but not logged as events.
        stop_ = true;
    }
    wait_.Wake();
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, lane] : lanes_) {
            for (const auto& job : lane.waiting) {
                Fail(job, "the agent stopped before it was shown", false, after);
            }
            if (lane.starting) {
                Fail(lane.starting->job, "the agent stopped before its window was shown", false,
                     after);
                EndStarting(lane);
            }
        }
        lanes_.clear();
    }
    for (auto& done : after) {
        done();
    }
}

void DisplayScheduler::Submit(DisplayJob job) {
    std::vector<Completion> after;
    {
        std::lock_guard lock(mutex_);
        auto& lane = lanes_[LaneKey(job.session)];
        // With per_session 1 and one job waiting, a new job makes the waiting one fail as
        // replaced, and the new one takes its place.
        if (lane.waiting.size() >= limits_.per_session) {
            // Only the newest can stay on screen anyway: the oldest waiting one gives way.
            Fail(lane.waiting.front(), "replaced by newer alerts before it could be shown", false,
                 after);
            lane.waiting.pop_front();
        }
        lane.waiting.push_back(std::move(job));
    }
    // Wakes Run so it picks up the job without waiting for its current timeout.
    wait_.Wake();
    for (auto& done : after) {
        done();
    }
}

void DisplayScheduler::ClearAll() {
    std::vector<Completion> after;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, lane] : lanes_) {
            for (const auto& job : lane.waiting) {
                Fail(job, "cleared before it was shown", false, after);
            }
            lane.waiting.clear();
            if (lane.starting) {
                Fail(lane.starting->job, "cleared before its window was shown", false, after);
                EndStarting(lane);
            }
            // Shown pids are forgotten, and the table then asks every process it tracks to end,
            // including those found from a previous agent.
            lane.shown.clear();
        }
        table_.ClearAlerts();
    }
    wait_.Wake();
    for (auto& done : after) {
        done();
    }
}

std::size_t DisplayScheduler::Backlog() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, lane] : lanes_) {
        // Counts jobs not yet on screen, waiting or starting; shown processes are not included.
        count += lane.waiting.size() + (lane.starting ? 1 : 0);
    }
    return count;
}

void DisplayScheduler::Fail(const DisplayJob& job, const std::string& reason, bool log,
                            std::vector<Completion>& after) {
    const std::string what =
        "Alert " + job.message_id + " was not shown in " + Where(job.session) + ": " + reason;
    trace_.Write(what + "\n");
    // Only failures of a real launch are logged as events; replaced, cleared or abandoned jobs are
    // only traced.
    if (log) {
        events_.Log().Write(platform::EventType::Warning, kLaunchFailedEventId, what);
    }
    // The tally is told later, when the caller runs `after` outside the lock; the reason names the
    // session.
    after.push_back([tally = job.tally, reason = Where(job.session) + ": " + reason] {
        tally->Failed(reason);
    });
}

void DisplayScheduler::EndStarting(Lane& lane) {
    // Callers must have checked that the lane has a starting process; the channel is closed and
    // the process stopped before the slot is emptied.
    platform::CloseDescriptor(lane.starting->channel);
    table_.Stop(lane.starting->pid);
    lane.starting.reset();
}

void DisplayScheduler::StartNext(Lane& lane, std::vector<Completion>& after) {
    DisplayJob job = std::move(lane.waiting.front());
    lane.waiting.pop_front();
    // Ended processes are dropped first so they do not count against the limit.
    std::erase_if(lane.shown, [this](int pid) { return !table_.Running(pid); });
    // With per_session 2 and shown {101, 102} both running, 2 + 1 > 2, so 101 is stopped, leaving
    // 102 and room for the new one.
    while (!lane.shown.empty() && lane.shown.size() + 1 > limits_.per_session) {
        const int oldest = lane.shown.front();
        lane.shown.pop_front();
        trace_.Write("Display process " + std::to_string(oldest) + " in " + Where(job.session) +
                     " makes room for alert " + job.message_id + ".\n");
        table_.Stop(oldest);
    }
    auto started = job.session.console ? launcher_.ConsoleSessionLauncher(job.session, job.text)
                                       : launcher_.RemoteSessionLauncher(job.session, job.text);
    // A pid of 0 or less means no process started; the lane stays without a starting process, and
    // Run moves on to its next waiting job.
    if (started.pid <= 0) {
        Fail(job, "no display process could be started: " + started.error, true, after);
        return;
    }
    Starting starting;
    starting.pid = started.pid;
    starting.channel = started.channel;
    starting.deadline = Clock::now() + limits_.show_deadline;
    starting.job = std::move(job);
    lane.starting = std::move(starting);
}

void DisplayScheduler::ReadReport(Lane& lane, std::vector<Completion>& after) {
    auto& starting = *lane.starting;
    // Appends whatever is readable without going past kReportLimit bytes; only the first complete
    // line is judged.
    const auto state = platform::ReadAvailable(starting.channel, starting.received, kReportLimit);
    const auto line_end = starting.received.find('\n');
    if (line_end != std::string::npos) {
        const std::string_view line(starting.received.data(), line_end);
        // The process keeps running after this; only its channel is closed, and its pid now counts
        // as shown in the lane.
        if (line == platform::kLaunchShown) {
            trace_.Write("Alert " + starting.job.message_id + " is on screen in " +
                         Where(starting.job.session) + " (process " + std::to_string(starting.pid) +
                         ").\n");
            lane.shown.push_back(starting.pid);
            after.push_back([tally = starting.job.tally] { tally->Shown(); });
            platform::CloseDescriptor(starting.channel);
            lane.starting.reset();
            return;
        }
        std::string reason = "the display process reported no window";
        // A failure line gives its own reason only when text follows the tag and one separating
        // character; otherwise the generic reason stays.
        if (line.starts_with(platform::kLaunchFailed) &&
            line.size() > platform::kLaunchFailed.size() + 1) {
            reason = "the display process failed: " +
                     std::string(line.substr(platform::kLaunchFailed.size() + 1));
        }
        Fail(starting.job, reason, true, after);
        EndStarting(lane);
        return;
    }
    // With no full line yet, the job fails only if the channel closed or the limit was reached;
    // otherwise Run waits for more.
    if (state == platform::ReadState::kClosed || starting.received.size() >= kReportLimit) {
        Fail(starting.job, "the display process ended before its window was shown", true, after);
        EndStarting(lane);
    }
}

void DisplayScheduler::Run() {
    for (;;) {
        std::vector<Completion> after;
        std::vector<int> fds;
        // A negative timeout means waiting without limit, used when no lane has a starting
        // process.
        auto timeout = std::chrono::milliseconds(-1);
        {
            std::lock_guard lock(mutex_);
            if (stop_) {
                return;
            }
            const auto now = Clock::now();
            for (auto it = lanes_.begin(); it != lanes_.end();) {
                auto& lane = it->second;
                if (lane.starting && now >= lane.starting->deadline) {
                    Fail(lane.starting->job,
                         "no window was reported within " +
                             std::to_string(limits_.show_deadline.count()) + " ms",
                         true, after);
                    EndStarting(lane);
                }
                if (!lane.starting && !lane.waiting.empty()) {
                    StartNext(lane, after);
                    if (!lane.starting && !lane.waiting.empty()) {
                        // A failed start: try the next at once.
                        wait_.Wake();
                    }
                }
                if (lane.starting) {
                    fds.push_back(lane.starting->channel);
                    // The 1 ms added makes up for truncation: 2.4 ms left becomes 2 + 1 = 3 ms, so
                    // the wake-up does not come just before the deadline.
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          lane.starting->deadline - now) +
                                      std::chrono::milliseconds(1);
                    timeout = timeout.count() < 0 ? left : std::min(timeout, left);
                }
                std::erase_if(lane.shown, [this](int pid) { return !table_.Running(pid); });
                // Lanes with nothing waiting, starting or shown are removed, so lanes_ does not
                // keep every session ever seen.
                if (!lane.starting && lane.waiting.empty() && lane.shown.empty()) {
                    it = lanes_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& done : after) {
            done();
        }
        after.clear();
        // The wait happens outside the lock so Submit and ClearAll can proceed, and their Wake
        // cuts the wait short.
        const auto ready = wait_.Wait(fds, timeout);
        {
            std::lock_guard lock(mutex_);
            for (auto& [key, lane] : lanes_) {
                // Only lanes whose channel became ready are read; the others wait for their next
                // turn or their deadline.
                if (lane.starting &&
                    std::find(ready.begin(), ready.end(), lane.starting->channel) != ready.end()) {
                    ReadReport(lane, after);
                }
            }
        }
        for (auto& done : after) {
            done();
        }
    }
}

}  // namespace vorna::client
