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

namespace vorna::platform {

std::optional<std::filesystem::path> CurrentExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::nullopt;
    }
    return path;
}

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
    // Whether exec worked comes back through a close-on-exec pipe: EOF means it did.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) {
        int e = errno;
        close(report[0]);
        close(report[1]);
        return std::string("fork: ") + std::strerror(e);
    }
    if (child == 0) {
        close(report[0]);
        // The grandchild is adopted by init, so nobody has to wait for it.
        if (fork() != 0) {
            _exit(0);
        }
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2) {
                close(null);
            }
        }
        execv(argv[0], argv.data());
        int e = errno;
        (void)!write(report[1], &e, sizeof e);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t n;
    while ((n = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        return std::string(std::strerror(exec_error));
    }
    return std::nullopt;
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
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(usec);
}

}  // namespace vorna::platform
