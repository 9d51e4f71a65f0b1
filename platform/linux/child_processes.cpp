/*
 * Keeps track of child processes until they end and kills any that outlive a grace period after
 * SIGTERM. A reaper thread (Impl::Run) polls an eventfd plus one pidfd per child and sweeps the
 * map under the mutex: own children are reaped with waitpid, and foreign ones count as ended when
 * their pidfd becomes readable. Each public call changes the map under the mutex and then writes
 * the eventfd, so the reaper rebuilds its poll set and timeout. WaitUntilNone waits on the
 * condition variable that every sweep notifies. The destructor sets stopping and wakes the thread
 * before joining it.
 */
#include "platform/child_processes.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {

namespace {

using Clock = std::chrono::steady_clock;
// Children without a pidfd (none could be opened) are looked at this often.
constexpr int kSweepMs = 250;

// The syscall returns -1 when the process is gone or the call is refused; a build without
// SYS_pidfd_open gets an empty descriptor, so the child is found by the timed sweep instead.
posix::UniqueFd OpenPidfd(int pid) {
#ifdef SYS_pidfd_open
    return posix::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return posix::UniqueFd();
#endif
}

// The parent pid is read from /proc/<pid>/stat after the last ')', because the command name in
// parentheses may itself hold spaces or ')'. For "42 (a) b) S 1 ..." the state is 'S' and the ppid
// is 1. An unreadable file gives an empty line and -1.
int ParentOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

}  // namespace

struct ChildProcesses::Impl {
    struct Child {
        posix::UniqueFd pidfd;  // invalid when none could be opened
        bool foreign = false;   // not our child: pidfd only, no waitpid
        // When set, the first sweep at or after this time sends SIGKILL and clears it, so SIGKILL
        // goes out once.
        std::optional<Clock::time_point> kill_at;
    };

    // A foreign process is signalled through its pidfd, so the signal cannot reach a reused pid.
    // An own child is signalled by pid, which stays its own until it is reaped.
    static void Signal(int pid, const Child& child, int sig) {
        if (child.foreign) {
#ifdef SYS_pidfd_send_signal
            ::syscall(SYS_pidfd_send_signal, child.pidfd.Get(), sig, nullptr, 0);
#endif
            return;
        }
        ::kill(pid, sig);
    }

    // A pidfd polls readable once its process has exited; the zero timeout makes this a check and
    // never a wait.
    static bool ForeignEnded(const Child& child) {
        pollfd p{child.pidfd.Get(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // Guards children and stopping; Wake itself takes no lock.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<int, Child> children;
    bool stopping = false;
    // The eventfd that breaks the reaper out of poll whenever the map or stopping changes.
    posix::UniqueFd wake_fd;
    std::thread reaper;

    void Wake() const {
        const std::uint64_t one = 1;
        // The result is ignored: if the counter cannot take more, it is already nonzero and so
        // still readable.
        [[maybe_unused]] auto ignored = ::write(wake_fd.Get(), &one, sizeof one);
    }

    // Under the lock: reaps whatever has ended, kills what outstayed its grace.
    void Sweep(Clock::time_point now) {
        for (auto it = children.begin(); it != children.end();) {
            int status = 0;
            // ECHILD means the pid can no longer be waited for by this process, so the entry is
            // dropped as if it had ended.
            const bool ended = it->second.foreign ? ForeignEnded(it->second) : [&] {
                const pid_t done = ::waitpid(it->first, &status, WNOHANG);
                return done == it->first || (done < 0 && errno == ECHILD);
            }();
            if (ended) {
                it = children.erase(it);
                continue;
            }
            if (it->second.kill_at && now >= *it->second.kill_at) {
                Signal(it->first, it->second, SIGKILL);
                it->second.kill_at.reset();
            }
            ++it;
        }
        // Waiters are woken after every sweep, even when nothing changed; they check the map
        // themselves.
        changed.notify_all();
    }

    // Each turn sweeps, puts wake_fd first in the poll set and adds each valid pidfd. The timeout
    // is -1 (forever) unless a child has no pidfd (250 ms) or a kill deadline (the nearest one).
    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            int timeout = -1;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    return;
                }
                const auto now = Clock::now();
                Sweep(now);
                fds.assign(1, pollfd{wake_fd.Get(), POLLIN, 0});
                for (const auto& [pid, child] : children) {
                    if (child.pidfd.Valid()) {
                        fds.push_back(pollfd{child.pidfd.Get(), POLLIN, 0});
                    } else {
                        timeout = kSweepMs;
                    }
                    if (child.kill_at) {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                              *child.kill_at - now)
                                              .count() +
                                          1;
                        const int ms = static_cast<int>(std::max<long long>(left, 0));
                        timeout = timeout < 0 ? ms : std::min(timeout, ms);
                    }
                }
            }
            // Only the eventfd is read, resetting its counter so the next poll can block; readable
            // pidfds need no read, since the next sweep checks them.
            if (::poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto ignored = ::read(wake_fd.Get(), &count, sizeof count);
            }
        }
    }
};

ChildProcesses::ChildProcesses() : impl_(std::make_unique<Impl>()) {
    // The eventfd must exist before the thread starts, because Run polls it from its first turn.
    impl_->wake_fd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The raw Impl pointer outlives the thread because the destructor joins before impl_ is freed.
    impl_->reaper = std::thread([impl = impl_.get()] { impl->Run(); });
}

ChildProcesses::~ChildProcesses() {
    {
        std::lock_guard lock(impl_->mutex);
        // stopping is set under the lock, and Wake then interrupts a poll that may have no
        // timeout; Run sees the flag at the top of its next turn.
        impl_->stopping = true;
    }
    impl_->Wake();
    impl_->reaper.join();
}

void ChildProcesses::Adopt(int pid) {
    // pid 0 and negative pids are ignored, since kill would read them as process groups.
    if (pid <= 0) {
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        // A pid adopted again keeps one descriptor: the earlier one closes here.
        impl_->children[pid].pidfd = OpenPidfd(pid);
    }
    impl_->Wake();
}

bool ChildProcesses::AdoptForeign(int pid) {
    // A foreign process can only be watched and signalled through a pidfd, so a pid without one is
    // refused with false.
    posix::UniqueFd pidfd = pid > 0 ? OpenPidfd(pid) : posix::UniqueFd();
    if (!pidfd.Valid()) {
        return false;
    }
    // The /proc lookup decides: a process whose parent is this one is tracked as an own child.
    if (ParentOf(pid) == static_cast<int>(::getpid())) {
        // Our own child after all: it must be reaped, not only watched.
        pidfd.Reset();
        Adopt(pid);
        return true;
    }
    {
        std::lock_guard lock(impl_->mutex);
        auto& child = impl_->children[pid];
        child.pidfd = std::move(pidfd);
        child.foreign = true;
    }
    impl_->Wake();
    return true;
}

std::size_t ChildProcesses::Count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->children.size();
}

std::vector<int> ChildProcesses::Pids() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<int> pids;
    for (const auto& [pid, child] : impl_->children) {
        pids.push_back(pid);
    }
    return pids;
}

std::size_t ChildProcesses::TerminateAll(std::chrono::milliseconds grace) {
    std::size_t asked = 0;
    {
        std::lock_guard lock(impl_->mutex);
        const auto kill_at = Clock::now() + grace;
        for (auto& [pid, child] : impl_->children) {
            // Still unreaped (or held by its descriptor), so this pid is still the one.
            Impl::Signal(pid, child, SIGTERM);
            // A deadline only moves earlier: SIGTERM with 5 s grace and then with 10 s still kills
            // at the 5 s mark.
            if (!child.kill_at || *child.kill_at > kill_at) {
                child.kill_at = kill_at;
            }
            ++asked;
        }
    }
    impl_->Wake();
    // The count of processes sent SIGTERM, which is every entry in the map at that moment.
    return asked;
}

bool ChildProcesses::Terminate(int pid, std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(impl_->mutex);
        const auto found = impl_->children.find(pid);
        if (found == impl_->children.end()) {
            // An untracked pid gets no signal.
            return false;
        }
        Impl::Signal(pid, found->second, SIGTERM);
        const auto kill_at = Clock::now() + grace;
        if (!found->second.kill_at || *found->second.kill_at > kill_at) {
            found->second.kill_at = kill_at;
        }
    }
    impl_->Wake();
    return true;
}

bool ChildProcesses::WaitUntilNone(std::chrono::milliseconds wait) const {
    std::unique_lock lock(impl_->mutex);
    // True once the map is empty within `wait`; the predicate is checked first, so an empty map
    // returns at once.
    return impl_->changed.wait_for(lock, wait, [this] { return impl_->children.empty(); });
}

}  // namespace vorna::platform
