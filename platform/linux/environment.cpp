/*
 * Reads the environment with empty values treated as unset, and derives the temporary and
 * user-state folders, superuser status and whether a graphical display is named.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vorna::platform {

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    // "VAR=" behaves exactly like an unset variable.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::filesystem::path TempFolder() {
    return GetEnv("TMPDIR").value_or("/tmp");
}

std::optional<std::filesystem::path> UserStateFolder() {
    // A relative XDG_STATE_HOME is ignored. Then HOME is used (/home/u gives
    // /home/u/.local/state), and last the passwd home of the effective user, if absolute.
    if (auto xdg = GetEnv("XDG_STATE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        return std::filesystem::path(*xdg);
    }
    if (auto home = GetEnv("HOME")) {
        return std::filesystem::path(*home) / ".local" / "state";
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir == '/') {
        return std::filesystem::path(found->pw_dir) / ".local" / "state";
    }
    return std::nullopt;
}

bool IsSuperuser() {
    return geteuid() == 0;
}

bool HasGraphicalDisplay() {
    // Only the variables are checked, not whether a display can be opened.
    return GetEnv("DISPLAY") || GetEnv("WAYLAND_DISPLAY") || GetEnv("QT_QPA_PLATFORM");
}

}  // namespace vorna::platform
