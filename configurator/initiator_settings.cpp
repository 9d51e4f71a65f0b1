/*
 * Reads the stored initiator values over the defaults of InitiatorSettings, and converts between
 * positions in the page's lists and the stored level and sound numbers. Each value goes through
 * Stored, so a missing or empty value keeps its default. Numbers are parsed with LeadingInt and
 * kept only when they fall inside their list. The index and number conversions mirror each other,
 * so turning an index into a number and back gives the same index.
 */
#include "configurator/initiator_settings.hpp"

#include "common/leading_int.hpp"

namespace vorna::configurator {
namespace {

// The top of both lists: list indexes count down from it.
constexpr int kHighestLevel = 5;  // Red

std::optional<std::string> Stored(const platform::RegistryKey& key, std::string_view name) {
    auto text = key.Read(name);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return text;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

int AlertLevelFromIndex(int index) {
    return kHighestLevel - index;
}

int IndexOfAlertLevel(int level) {
    return kHighestLevel - level;
}

// Index 0 is "(None)" and gives -1. The rest are shifted by one: index 1 gives 5 (Red) and index 6
// gives 0 (Test).
int AlertSoundFromIndex(int index) {
    return index == 0 ? -1 : kHighestLevel + 1 - index;
}

int IndexOfAlertSound(int sound) {
    return sound < 0 ? 0 : kHighestLevel + 1 - sound;
}

int SoundForLevel(int level) {
    return level;
}

std::optional<int> IndexOfJoyButton(std::string_view text) {
    constexpr std::string_view kPrefix = "JOYBUTTON";
    // The length test allows at most two digits, so "JOYBUTTON007" is refused before parsing.
    // "JOYBUTTON" alone fails AllDigits because its empty tail does not count as digits.
    if (!text.starts_with(kPrefix) || !AllDigits(text.substr(kPrefix.size())) ||
        text.size() > kPrefix.size() + 2) {
        return std::nullopt;
    }
    const int number = LeadingInt(text.substr(kPrefix.size()));
    // "JOYBUTTON0" and "JOYBUTTON11" pass the text tests but are refused here. "JOYBUTTON10" gives
    // 10 and then index 9.
    if (number < 1 || number > kInitiatorButtonCount) {
        return std::nullopt;
    }
    return number - 1;
}

InitiatorSettings ReadInitiatorSettings(const platform::RegistryKey& key) {
    InitiatorSettings settings;
    if (auto text = Stored(key, "AllowClientDismiss")) {
        settings.allow_client_dismiss = LeadingInt(*text) != 0;
    }
    // Kept only when it names buttons 1 to 10; otherwise joy_button stays empty.
    if (auto text = Stored(key, "JoyButton"); text && IndexOfJoyButton(*text)) {
        settings.joy_button = *text;
    }
    if (auto text = Stored(key, "AlertLevel")) {
        const int level = LeadingInt(*text);
        if (level >= 0 && level <= kHighestLevel) {
            settings.alert_level = level;
        }
    }
    if (auto text = Stored(key, "AlertSound")) {
        const int sound = LeadingInt(*text);
        // -1 is allowed here because it is the "(None)" sound, which has no level.
        if (sound >= -1 && sound <= kHighestLevel) {
            settings.alert_sound = sound;
        }
    }
    auto text_value = [&](std::string_view name, std::string& setting) {
        if (auto text = Stored(key, name)) {
            setting = *text;
        }
    };
    text_value("AlertMessage", settings.alert_message);
    text_value("AlertTime", settings.alert_time);
    text_value("Username", settings.username);
    text_value("Password", settings.password);
    text_value("ServerName1", settings.server_name);
    text_value("ServerPort1", settings.server_port);
    return settings;
}

}  // namespace vorna::configurator
