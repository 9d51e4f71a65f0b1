/*
 * Manages systemd units by running systemctl as a child process and reading what it prints, with
 * unit files written into and removed from a configured directory. Run is the single path to the
 * child; RunOk, Reachable, QueryStatus and the start, stop, enable and reload calls are built on
 * top of it. Every entry point that takes a unit name checks it with IsValidUnitName first, so a
 * name can never reach a path or a command line unchecked. Environment variables override the unit
 * directory, the systemctl program and the packaged unit directory.
 */
#include "platform/service.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/linux/child_start.hpp"
#include "platform/linux/posix_fd.hpp"

extern char** environ;

namespace vorna::platform {

namespace {

constexpr std::size_t kOutputLimit = 4096;
constexpr std::chrono::milliseconds kPollInterval{100};

std::optional<ServiceState> ParseActiveState(std::string_view out) {
    // Only the first line counts; for example, "inactive\n" gives Stopped, and an unknown word or
    // empty output gives nullopt.
    std::string_view word = out.substr(0, out.find_first_of("\r\n"));
    if (word == "active" || word == "reloading") {
        return ServiceState::Running;
    }
    if (word == "activating") {
        return ServiceState::StartPending;
    }
    if (word == "deactivating") {
        return ServiceState::StopPending;
    }
    if (word == "inactive" || word == "failed") {
        return ServiceState::Stopped;
    }
    return std::nullopt;
}

}  // namespace

bool IsValidUnitName(std::string_view unit) {
    // With '/' not allowed and a leading '.' rejected, names such as ".." or "a/b" never pass, so
    // UnitPath always stays inside unit_dir.
    if (unit.empty() || unit.size() > 255 || unit.front() == '.') {
        return false;
    }
    for (char c : unit) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == '@' || c == ':' || c == '\\';
        if (!ok) {
            return false;
        }
    }
    return true;
}

ServiceManager::Options ServiceManager::DefaultOptions() {
    Options options;
    // Variables that are not set leave the defaults in Options unchanged.
    if (auto dir = GetEnv("VORNA_UNIT_DIR")) {
        options.unit_dir = *dir;
    }
    if (auto program = GetEnv("VORNA_SYSTEMCTL")) {
        options.systemctl = *program;
    }
    if (auto dir = GetEnv("VORNA_PACKAGED_UNIT_DIR")) {
        options.packaged_unit_dirs = {*dir};
    }
    return options;
}

std::filesystem::path ServiceManager::UnitPath(std::string_view unit) const {
    return options_.unit_dir / std::string(unit);
}

ServiceManager::Result ServiceManager::Run(const std::vector<std::string>& args, bool quiet) const {
    Result result;
    posix::Pipe output;
    if (posix::MakePipe(output) != 0) {
        return result;
    }
    std::vector<std::string> words{options_.systemctl};
    words.insert(words.end(), args.begin(), args.end());
    const std::string program = posix::FindProgram(options_.systemctl);
    const auto argv = posix::WordPointers(words);

    // Only steps of the child that can fail are numbered; which one does not matter here.
    const auto start = posix::StartChild([&](const posix::ChildReporter& child) {
        // The child's stdin is /dev/null and its stdout is the pipe; stderr is sent to /dev/null
        // only when quiet is set.
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(output.write.Get(), 1) < 0 ||
            (quiet && ::dup2(null_fd, 2) < 0)) {
            child.Fail(0);
        }
        if (null_fd > 2) {
            ::close(null_fd);
        }
        child.Exec(1, program.c_str(), argv.data(), environ);
    });
    // The parent closes its copy of the write end so the read loop sees end of file once the child
    // exits.
    output.write.Reset();
    if (start.pid < 0) {
        return result;
    }
    // A report means the child failed before or at exec; it is still reaped so no zombie is left
    // behind.
    if (start.report) {
        posix::WaitForExit(start.pid);
        return result;
    }

    char buf[1024];
    for (;;) {
        ssize_t n = read(output.read.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Once 4096 bytes are kept, the rest is read and dropped, so the child never stalls on a
        // full pipe.
        std::size_t keep = std::min(static_cast<std::size_t>(n), kOutputLimit - result.out.size());
        result.out.append(buf, keep);
    }
    const int status = posix::WaitForExit(start.pid);
    // ran is set only when the child exited normally; a child killed by a signal leaves ran false.
    if (status >= 0 && WIFEXITED(status)) {
        result.ran = true;
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

bool ServiceManager::RunOk(const std::vector<std::string>& args) const {
    Result result = Run(args, false);
    return result.ran && result.exit_code == 0;
}

bool ServiceManager::Reachable() const {
    Result result = Run({"--version"}, true);
    return result.ran && result.exit_code == 0;
}

bool ServiceManager::IsInstalled(std::string_view unit) const {
    std::error_code ec;
    return IsValidUnitName(unit) && std::filesystem::is_regular_file(UnitPath(unit), ec);
}

std::optional<ServiceState> ServiceManager::QueryStatus(std::string_view unit) const {
    if (!IsValidUnitName(unit)) {
        return std::nullopt;
    }
    // is-active exits non-zero for every state but active; the word it prints tells.
    Result result = Run({"is-active", std::string(unit)}, true);
    if (!result.ran) {
        return std::nullopt;
    }
    return ParseActiveState(result.out);
}

bool ServiceManager::Stop(std::string_view unit) const {
    // --no-block returns as soon as the stop job is queued; WaitWhileStopping is how a caller
    // waits for the result.
    return IsValidUnitName(unit) && RunOk({"stop", "--no-block", std::string(unit)});
}

std::optional<ServiceState> ServiceManager::WaitWhileStopping(std::string_view unit) const {
    auto deadline = std::chrono::steady_clock::now() + options_.stop_wait;
    for (;;) {
        auto state = QueryStatus(unit);
        auto now = std::chrono::steady_clock::now();
        // Returns Stopped as soon as it is seen; at the deadline it returns the last state read,
        // which may be some other state or nullopt.
        if (state == ServiceState::Stopped || now >= deadline) {
            return state;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
    }
}

bool ServiceManager::Install(std::string_view unit, std::string_view unit_text) const {
    // Stops at the first step that fails, so nothing is reloaded or enabled after a failed write.
    return WriteUnit(unit, unit_text) && Reload() && Enable(unit);
}

bool ServiceManager::WriteUnit(std::string_view unit, std::string_view unit_text) const {
    // systemd never reads half a unit.
    using std::filesystem::perms;
    // ReplaceFile returns a falsy value on success; the unit is written with mode 0644.
    return IsValidUnitName(unit) && !ReplaceFile(UnitPath(unit), unit_text,
                                                 perms::owner_read | perms::owner_write |
                                                     perms::group_read | perms::others_read);
}

bool ServiceManager::Reload() const {
    return RunOk({"daemon-reload"});
}

bool ServiceManager::Enable(std::string_view unit) const {
    return IsValidUnitName(unit) && RunOk({"enable", std::string(unit)});
}

std::optional<std::filesystem::path> ServiceManager::PackagedUnit(std::string_view unit) const {
    if (!IsValidUnitName(unit)) {
        return std::nullopt;
    }
    // Directories are searched in order, and the first regular file found wins.
    for (const auto& dir : options_.packaged_unit_dirs) {
        std::error_code ec;
        const auto path = dir / std::string(unit);
        if (std::filesystem::is_regular_file(path, ec)) {
            return path;
        }
    }
    return std::nullopt;
}

bool ServiceManager::Remove(std::string_view unit) const {
    if (!IsValidUnitName(unit)) {
        return false;
    }
    // A unit systemd no longer knows cannot be disabled; its file still goes.
    RunOk({"disable", std::string(unit)});
    std::error_code ec;
    std::filesystem::remove(UnitPath(unit), ec);
    RunOk({"daemon-reload"});
    return !std::filesystem::exists(UnitPath(unit), ec);
}

bool ServiceManager::Start(std::string_view unit) const {
    return IsValidUnitName(unit) && RunOk({"start", std::string(unit)});
}

}  // namespace vorna::platform
