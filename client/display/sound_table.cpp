/*
 * Finds where the alert sound files live and picks what a sound number plays. A sound whose file
 * fails the playability check falls back to the built-in sound.
 */
#include "client/display/sound_table.hpp"

#include <fstream>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "protocol/legacy_ids.hpp"

namespace vorna::display {

std::filesystem::path SoundFolder() {
    if (auto folder = platform::GetEnv(kSoundFolderVariable)) {
        return *folder;
    }
    if (auto exe = platform::CurrentExecutable()) {
        // From /opt/vorna/bin/vorna this gives /opt/vorna/share/vorna/sounds. The error_code form
        // keeps a filesystem error from throwing.
        auto beside = exe->parent_path().parent_path() / "share" / "vorna" / "sounds";
        std::error_code ec;
        if (std::filesystem::is_directory(beside, ec)) {
            return beside;
        }
    }
    return kInstalledSoundFolder;
}

bool IsPlayableWav(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    char header[12] = {};
    if (!in.read(header, sizeof header)) {
        return false;
    }
    // Bytes 0-3 must read RIFF and bytes 8-11 must read WAVE. The size field between them is not
    // checked, and a file shorter than 12 bytes fails the read.
    return std::string_view(header, 4) == "RIFF" && std::string_view(header + 8, 4) == "WAVE";
}

SoundChoice ChooseSound(int sound, const std::filesystem::path& folder,
                        const SoundFileCheck& playable) {
    auto name = legacy::AlertSoundName(sound);
    if (!name) {
        return {};
    }
    auto file = folder / (std::string(*name) + std::string(kSoundFileExtension));
    if (playable(file)) {
        return {SoundChoice::Source::kFile, file};
    }
    return {SoundChoice::Source::kBuiltIn, {}};
}

}  // namespace vorna::display
