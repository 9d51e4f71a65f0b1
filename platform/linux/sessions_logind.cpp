/*
 * Lists the active graphical user sessions from systemd-logind and finds, for each one, the
 * display environment to reach it. The session currently active on seat0 comes first and is marked
 * as the console. Other active sessions of type x11, wayland or mir follow. A session's
 * environment is taken from the first of its processes found in /proc that has DISPLAY or
 * WAYLAND_DISPLAY set, with logind's X display as a fallback.
 */
#include <dirent.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/sessions.hpp"

namespace vorna::platform {

namespace {

constexpr const char* kConsoleSeat = "seat0";

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Takes ownership of a malloc'd string from sd-login and frees it after copying; null gives
// nullopt.
std::optional<std::string> Take(char* raw) {
    if (raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, FreeDeleter> owned(raw);
    return std::string(owned.get());
}

// get is one of the sd_session_get_* accessors; a negative return means the value is unavailable.
std::optional<std::string> SessionText(const std::string& id, int (*get)(const char*, char**)) {
    char* raw = nullptr;
    if (get(id.c_str(), &raw) < 0) {
        return std::nullopt;
    }
    return Take(raw);
}

bool Graphical(const std::string& id) {
    const auto type = SessionText(id, sd_session_get_type);
    return type && (*type == "x11" || *type == "wayland" || *type == "mir");
}

bool HasDisplay(const std::vector<std::string>& environment) {
    for (const auto& entry : environment) {
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) {
            return true;
        }
    }
    return false;
}

// The display environment of the first process of the session that has a display.
std::vector<std::string> SessionEnvironment(const std::string& id) {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        return {};
    }
    // Only all-digit, positive names are pids. Processes are checked in readdir order, so which
    // one matches first is not fixed.
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || end == entry->d_name || *end != '\0') {
            continue;
        }
        char* raw = nullptr;
        if (sd_pid_get_session(static_cast<pid_t>(pid), &raw) < 0) {
            continue;
        }
        // A nullopt session compares unequal to id, so a process without a session is skipped as
        // well.
        if (Take(raw) != id) {
            continue;
        }
        auto environment = ReadDisplayEnvironment(static_cast<int>(pid));
        if (HasDisplay(environment)) {
            return environment;
        }
    }
    return {};
}

std::optional<UserSession> DescribeSession(const std::string& id, bool console) {
    UserSession session;
    session.id = id;
    session.console = console;
    uid_t uid = 0;
    if (sd_session_get_uid(id.c_str(), &uid) < 0) {
        return std::nullopt;
    }
    session.uid = uid;
    session.display_environment = SessionEnvironment(id);
    // The fallback adds XDG_RUNTIME_DIR too; for uid 1000 it is "/run/user/1000".
    if (!HasDisplay(session.display_environment)) {
        // A greeter's processes may hide their environment; logind knows the X display.
        if (auto display = SessionText(id, sd_session_get_display); display && !display->empty()) {
            session.display_environment.push_back("DISPLAY=" + *display);
            session.display_environment.push_back("XDG_RUNTIME_DIR=/run/user/" +
                                                  std::to_string(uid));
        }
    }
    return session;
}

}  // namespace

std::vector<UserSession> LogindSessions::ActiveSessions() {
    std::vector<UserSession> sessions;
    std::optional<std::string> console;
    {
        char* raw = nullptr;
        if (sd_seat_get_active(kConsoleSeat, &raw, nullptr) >= 0) {
            console = Take(raw);
        }
    }
    if (console) {
        if (auto session = DescribeSession(*console, true)) {
            sessions.push_back(std::move(*session));
        }
    }
    char** ids = nullptr;
    // Each id string is freed by Take as it is read, and then the array itself is freed. With no
    // active console, id == console is false for every id.
    const int count = sd_get_sessions(&ids);
    if (count < 0 || ids == nullptr) {
        return sessions;
    }
    for (int i = 0; i < count; ++i) {
        const std::string id = Take(ids[i]).value_or("");
        if (id.empty() || id == console || sd_session_is_active(id.c_str()) <= 0 ||
            !Graphical(id)) {
            continue;
        }
        if (auto session = DescribeSession(id, false)) {
            sessions.push_back(std::move(*session));
        }
    }
    std::free(ids);
    return sessions;
}

}  // namespace vorna::platform
