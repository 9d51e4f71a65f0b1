// The alert sounds: which file of the sound folder an AlertSound plays, and what is
// played when that file is missing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vorna::display {

inline constexpr std::string_view kSoundFileExtension = ".wav";
// Overrides the sound folder.
inline constexpr const char* kSoundFolderVariable = "VORNA_SOUND_FOLDER";
inline constexpr const char* kInstalledSoundFolder = "/usr/share/vorna/sounds";

// VORNA_SOUND_FOLDER; else share/vorna/sounds beside the program's bin folder when it
// exists (a build tree or an install prefix); else /usr/share/vorna/sounds.
std::filesystem::path SoundFolder();

struct SoundChoice {
    enum class Source { kSilent, kFile, kBuiltIn };
    Source source = Source::kSilent;
    std::filesystem::path file;  // for kFile
    bool operator==(const SoundChoice&) const = default;
};

// Whether a file can be handed to the player; by default: a regular file that opens
// and starts with a RIFF/WAVE header.
using SoundFileCheck = std::function<bool(const std::filesystem::path&)>;
bool IsPlayableWav(const std::filesystem::path& file);

// Silent for sounds outside 0..5, the named file when it can be played, else the
// program's built-in sound.
SoundChoice ChooseSound(int sound, const std::filesystem::path& folder,
                        const SoundFileCheck& playable = IsPlayableWav);

}  // namespace vorna::display
