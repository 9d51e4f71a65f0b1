#include "platform/environment.hpp"

#include <unistd.h>

#include <cstdlib>

namespace vorna::platform {

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::filesystem::path TempFolder() {
    return GetEnv("TMPDIR").value_or("/tmp");
}

bool IsSuperuser() {
    return geteuid() == 0;
}

bool HasGraphicalDisplay() {
    return GetEnv("DISPLAY") || GetEnv("WAYLAND_DISPLAY") || GetEnv("QT_QPA_PLATFORM");
}

}  // namespace vorna::platform
