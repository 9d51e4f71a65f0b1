#include <dirent.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/sessions.hpp"

namespace vorna::platform {

namespace {

constexpr const char* kConsoleSeat = "seat0";
// An environment larger than this is not a session's; reading stops there.
constexpr std::size_t kEnvironLimit = 1 << 20;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

std::optional<std::string> Take(char* raw) {
    if (raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, FreeDeleter> owned(raw);
    return std::string(owned.get());
}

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

const std::vector<std::string_view>& DisplayVariableNames() {
    static const std::vector<std::string_view> names = {
        "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};
    return names;
}

std::vector<std::string> DisplayEnvironmentOf(std::string_view block) {
    std::vector<std::string> found;
    while (!block.empty()) {
        const auto end = block.find('\0');
        const std::string_view entry = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = entry.substr(0, equals);
        for (const auto wanted : DisplayVariableNames()) {
            if (name == wanted) {
                // A later duplicate would be ignored by getenv; keep the first only.
                const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& e) {
                    return std::string_view(e).substr(0, equals + 1) == entry.substr(0, equals + 1);
                });
                if (!seen) {
                    found.emplace_back(entry);
                }
            }
        }
    }
    return found;
}

std::vector<std::string> ReadDisplayEnvironment(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!in) {
        return {};
    }
    std::string block(kEnvironLimit, '\0');
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    block.resize(static_cast<std::size_t>(in.gcount()));
    return DisplayEnvironmentOf(block);
}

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

std::vector<UserSession> FixedDisplaySession::ActiveSessions() {
    UserSession session;
    session.id = "display " + display_;
    session.console = true;
    session.uid = ::getuid();
    session.display_environment.push_back("DISPLAY=" + display_);
    for (const char* name : {"XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            session.display_environment.push_back(std::string(name) + "=" + value);
        }
    }
    return {session};
}

}  // namespace vorna::platform
