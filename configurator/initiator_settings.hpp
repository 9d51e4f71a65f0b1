// The settings of the external joystick-button alert initiator (key Initiator\1): read
// from the store, and the mapping between the page's lists and the stored numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace vorna::configurator {

inline constexpr std::string_view kDefaultInitiatorAlertTime = "120";
inline constexpr std::string_view kDefaultInitiatorPort = "50911";
inline constexpr int kInitiatorButtonCount = 10;

// Every value is kept as the text the page shows; the numbers are decimal text.
struct InitiatorSettings {
    bool allow_client_dismiss = true;  // "AllowClientDismiss"
    std::string joy_button;            // "JoyButton": "JOYBUTTON1" to "JOYBUTTON10", or none
    int alert_level = 0;               // "AlertLevel": 5 Red ... 0 Test
    int alert_sound = 0;               // "AlertSound": -1 none, 5 Red ... 0 Test
    std::string alert_message;         // "AlertMessage"
    std::string alert_time = std::string(kDefaultInitiatorAlertTime);  // "AlertTime"
    std::string username;                                              // "Username"
    std::string password;                                              // "Password"
    std::string server_name;                                           // "ServerName1"
    std::string server_port = std::string(kDefaultInitiatorPort);      // "ServerPort1"
    bool operator==(const InitiatorSettings&) const = default;
};

// The stored values over the defaults above; a missing, empty or unreadable value keeps
// its default, and so does a level or sound outside the lists.
InitiatorSettings ReadInitiatorSettings(const platform::RegistryKey& key);

// The lists show Red first: index 0 is level 5, index 5 level 0 (Test).
int AlertLevelFromIndex(int index);
int IndexOfAlertLevel(int level);
// The sound list starts with "(None)" (-1), then Red (5) to Test (0).
int AlertSoundFromIndex(int index);
int IndexOfAlertSound(int sound);
// The sound of the same colour as the level.
int SoundForLevel(int level);

// "JOYBUTTON1" to "JOYBUTTON10" as index 0 to 9; nullopt for anything else.
std::optional<int> IndexOfJoyButton(std::string_view text);

}  // namespace vorna::configurator
