/*
 * Picks the display-related variables out of a process's environment so a session's display can be
 * reached. ReadDisplayEnvironment reads /proc/<pid>/environ as one NUL-separated block and hands
 * it to DisplayEnvironmentOf. That function keeps only the names in DisplayVariableNames, in the
 * order they appear in the block.
 */
#include <algorithm>
#include <fstream>

#include "platform/sessions.hpp"

namespace vorna::platform {

namespace {

// An environment larger than this is not a session's; reading stops there.
constexpr std::size_t kEnvironLimit = 1 << 20;

}  // namespace

const std::vector<std::string_view>& DisplayVariableNames() {
    static const std::vector<std::string_view> names = {
        "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};
    return names;
}

// Walks the block one NUL-terminated entry at a time. For example,
// "DISPLAY=:0\0HOME=/root\0DISPLAY=:1\0" yields just {"DISPLAY=:0"}. Entries without '=' are
// skipped.
std::vector<std::string> DisplayEnvironmentOf(std::string_view block) {
    std::vector<std::string> found;
    while (!block.empty()) {
        const auto end = block.find('\0');
        const std::string_view entry = block.substr(0, end);
        // A last entry with no trailing NUL has end == npos; the whole rest is consumed, so the
        // loop ends.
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
                    // Compares the name plus its '=', so "DISPLAY=" does not match a kept
                    // "DISPLAY_X=..." entry.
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
    std::string block;
    char chunk[4096];
    // The size is checked before each read, so the block can pass the limit by up to one chunk
    // less a byte. A short final read is still appended, and the next read then returns 0.
    while (block.size() < kEnvironLimit &&
           in.read(chunk, static_cast<std::streamsize>(sizeof chunk)).gcount() > 0) {
        block.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return DisplayEnvironmentOf(block);
}

}  // namespace vorna::platform
