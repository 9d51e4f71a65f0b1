// Names and numbers this system shares with the one it replaced and that peers or stored
// files still rely on. They are kept byte for byte; nothing else carries such names.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vorna::legacy {

// The alert sounds, by the sound number (0 to 5) an alert carries: each is the name of
// a file ("<name>.wav") in the sound folder, which administrators replace by name.
inline constexpr std::array<std::string_view, 6> kAlertSoundNames = {
    "IDR_ALERT_TEST",   "IDR_ALERT_BLUE",   "IDR_ALERT_GREEN",
    "IDR_ALERT_YELLOW", "IDR_ALERT_ORANGE", "IDR_ALERT_RED",
};

// The name for a sound number; nullopt for every number outside 0 to 5.
constexpr std::optional<std::string_view> AlertSoundName(int sound) {
    if (sound < 0 || sound >= static_cast<int>(kAlertSoundNames.size())) {
        return std::nullopt;
    }
    return kAlertSoundNames[static_cast<std::size_t>(sound)];
}

}  // namespace vorna::legacy
