/*
 * Fixed tables of alert levels and sounds, looked up by exact, case-sensitive name with linear
 * scans, plus a black-or-white text test for a background colour.
 */
#include "manager/alert_levels.hpp"

#include <array>
#include <cmath>

namespace vorna::manager {

namespace {

// sound_index is a row of kSounds: Red's 1 is "Red Alert Sound". The last five levels reuse rows 1
// to 5 and lie past the six offered.
constexpr std::array<AlertLevelEntry, 11> kLevels{{
    {"Red", 5, 145, 1},
    {"Orange", 4, 144, 2},
    {"Yellow", 3, 146, 3},
    {"Green", 2, 143, 4},
    {"Blue", 1, 142, 5},
    {"Test", 0, 155, 6},
    {"Pink", 6, 177, 1},
    {"Silver", 7, 178, 2},
    {"White", 8, 179, 3},
    {"Gray", 9, 176, 4},
    {"Black", 10, 175, 5},
}};

constexpr std::array<AlertSoundEntry, 7> kSounds{{
    {"(None)", -1},
    {"Red Alert Sound", 5},
    {"Orange Alert Sound", 4},
    {"Yellow Alert Sound", 3},
    {"Green Alert Sound", 2},
    {"Blue Alert Sound", 1},
    {"Test Alert Sound", 0},
}};

}  // namespace

std::span<const AlertLevelEntry> AlertLevels() {
    return kLevels;
}

std::span<const AlertSoundEntry> AlertSounds() {
    return kSounds;
}

const AlertLevelEntry* FindLevel(std::string_view name) {
    for (const auto& level : kLevels) {
        if (level.name == name) {
            // Points into the static table, so the pointer stays valid for the whole run; the
            // first match wins.
            return &level;
        }
    }
    return nullptr;
}

int LevelValue(std::string_view name) {
    const auto* level = FindLevel(name);
    return level != nullptr ? level->value : 0;
}

int SoundValue(std::string_view name) {
    for (const auto& sound : kSounds) {
        if (sound.name == name) {
            return sound.value;
        }
    }
    return -1;
}

namespace {

double Linear(int channel) {
    const double c = channel / 255.0;
    // Standard sRGB linearisation: 255 gives 1.0, 0 gives 0.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

bool DarkTextOn(int red, int green, int blue) {
    const double luminance = 0.2126 * Linear(red) + 0.7152 * Linear(green) + 0.0722 * Linear(blue);
    const double against_black = (luminance + 0.05) / 0.05;
    const double against_white = 1.05 / (luminance + 0.05);
    // For yellow (255,255,0), luminance is 0.9278, giving about 19.6 against black and 1.07
    // against white, so the text is dark; a tie also picks dark.
    return against_black >= against_white;
}

}  // namespace vorna::manager
