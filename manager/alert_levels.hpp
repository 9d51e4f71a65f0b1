// The alert levels and sounds the pages offer, with the values sent for them and the
// picture and sound that go with each level.
#pragma once

#include <span>
#include <string_view>

namespace vorna::manager {

struct AlertLevelEntry {
    std::string_view name;
    int value;
    int picture_id;   // the level's colour picture
    int sound_index;  // row of the sound list chosen with the level
};

struct AlertSoundEntry {
    std::string_view name;
    int value;
};

// All eleven levels; the list offers the first kOfferedLevelCount of them.
std::span<const AlertLevelEntry> AlertLevels();
inline constexpr std::size_t kOfferedLevelCount = 6;
std::span<const AlertSoundEntry> AlertSounds();

// By exact name; an unknown level gives 0, an unknown sound -1 (none).
int LevelValue(std::string_view name);
int SoundValue(std::string_view name);
// The level entry by exact name, nullptr when unknown.
const AlertLevelEntry* FindLevel(std::string_view name);

// Whether text on a background of this colour reads better black than white: the one
// with the higher contrast ratio of the two (relative luminance, as for the web).
bool DarkTextOn(int red, int green, int blue);

}  // namespace vorna::manager
