#include "platform/service.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/environment.hpp"

extern char** environ;

namespace vorna::platform {

namespace {

constexpr std::size_t kOutputLimit = 4096;
constexpr std::chrono::milliseconds kPollInterval{100};

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }
    int* Out() { return &fd_; }

  private:
    int fd_ = -1;
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

std::optional<ServiceState> ParseActiveState(std::string_view out) {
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

// Writes the whole file beside its final place, then renames it over the old one, so
// systemd never reads half a unit.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view text) {
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        return false;
    }
    bool ok = fchmod(fd.Get(), 0644) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            done += static_cast<std::size_t>(n);
        }
    }
    ok = ok && fsync(fd.Get()) == 0;
    fd.Reset();
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(temp.c_str());
    return false;
}

}  // namespace

bool IsValidUnitName(std::string_view unit) {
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
    Fd read_end, write_end;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return result;
    }
    *read_end.Out() = ends[0];
    *write_end.Out() = ends[1];

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), write_end.Get(), 1);
    if (quiet) {
        posix_spawn_file_actions_addopen(actions.Get(), 2, "/dev/null", O_WRONLY, 0);
    }

    std::vector<std::string> words{options_.systemctl};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ) != 0) {
        return result;
    }
    write_end.Reset();

    char buf[1024];
    for (;;) {
        ssize_t n = read(read_end.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::size_t keep = std::min(static_cast<std::size_t>(n), kOutputLimit - result.out.size());
        result.out.append(buf, keep);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    if (WIFEXITED(status)) {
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
    return IsValidUnitName(unit) && RunOk({"stop", "--no-block", std::string(unit)});
}

std::optional<ServiceState> ServiceManager::WaitWhileStopping(std::string_view unit) const {
    auto deadline = std::chrono::steady_clock::now() + options_.stop_wait;
    for (;;) {
        auto state = QueryStatus(unit);
        auto now = std::chrono::steady_clock::now();
        if (state == ServiceState::Stopped || now >= deadline) {
            return state;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
    }
}

bool ServiceManager::Install(std::string_view unit, std::string_view unit_text) const {
    return WriteUnit(unit, unit_text) && Reload() && Enable(unit);
}

bool ServiceManager::WriteUnit(std::string_view unit, std::string_view unit_text) const {
    return IsValidUnitName(unit) && WriteFileAtomically(UnitPath(unit), unit_text);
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
