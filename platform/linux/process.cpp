/*
 * Process helpers for Linux: finding this program's own executable, raising the open-file limit,
 * starting a program detached from the caller, and talking to the systemd service manager through
 * sd-daemon. StartDetached forks twice through posix::StartChild. The first child forks again and
 * exits at once, so the caller only waits for that short-lived child. The grandchild runs the
 * program in its own session, and any failure to fork or exec comes back through the child
 * reporter.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/environment.hpp"
#include "platform/linux/child_start.hpp"

extern char** environ;

namespace vorna::platform {

std::optional<std::filesystem::path> CurrentExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::nullopt;
    }
    return path;
}

// Returns the soft limit in force afterwards, or 0 when it cannot be read. With soft 1024 and hard
// 524288 the result is 524288; if setrlimit refuses, it stays 1024.
unsigned long RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return static_cast<unsigned long>(limit.rlim_cur);
}

std::optional<std::string> StartDetached(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
    // The program path becomes argv[0], followed by the caller's arguments.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    const auto argv = posix::WordPointers(words);
    enum Step { kFork, kExec };
    // The grandchild reports through the same pipe: it closes when the program runs.
    const auto start = posix::StartChild([&](const posix::ChildReporter& child) {
        // The grandchild is adopted by init, so nobody has to wait for it.
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            child.Fail(kFork);
        }
        if (grandchild != 0) {
            _exit(0);
        }
        // A new session and process group detach the program from the caller's controlling
        // terminal.
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            // A descriptor that landed on 0, 1 or 2 is now one of the standard streams and stays
            // open.
            if (null > 2) {
                close(null);
            }
        }
        child.Exec(kExec, argv[0], argv.data(), environ);
    });
    if (start.pid < 0) {
        return start.error;
    }
    // This only reaps the first child, which exits right after its fork.
    posix::WaitForExit(start.pid);
    if (!start.report) {
        return std::nullopt;
    }
    const std::string text = std::strerror(start.report->error);
    // For example, a failed fork gives "fork: " followed by the strerror text, while an exec
    // failure gives the text alone.
    return start.report->step == kFork ? "fork: " + text : text;
}

bool StartedByServiceManager() {
    return GetEnv("INVOCATION_ID").has_value() || GetEnv("NOTIFY_SOCKET").has_value();
}

void NotifyServiceManager(std::string_view state) {
    std::string text(state);
    sd_notify(0, text.c_str());
}

std::optional<std::chrono::microseconds> ServiceWatchdogInterval() {
    std::uint64_t usec = 0;
    // A result of 0 or less means no watchdog is set for this process; an interval of 0 is treated
    // the same way.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(usec);
}

}  // namespace vorna::platform
