// Build step: writes the six alert sounds into the sound folder and the built-in sound
// next to the resource list that compiles it into the program.
//   vorna_sound_synth <sound folder> <built-in folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "client/display/sounds/wav_synth.hpp"
#include "protocol/legacy_ids.hpp"

namespace {

bool Write(const std::filesystem::path& file, vorna::display::AlertTone tone) {
    const auto bytes = vorna::display::EncodeWav(vorna::display::SynthesizeTone(tone),
                                                 vorna::display::kSynthSampleRate);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "vorna_sound_synth: cannot write " << file << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using vorna::display::AlertTone;
    if (argc != 3) {
        std::cerr << "usage: vorna_sound_synth <sound folder> <built-in folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path builtin = argv[2];
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(builtin);
    // In sound-number order, as the names are.
    constexpr AlertTone kTones[] = {AlertTone::kTest,   AlertTone::kBlue,   AlertTone::kGreen,
                                    AlertTone::kYellow, AlertTone::kOrange, AlertTone::kRed};
    static_assert(std::size(kTones) == vorna::legacy::kAlertSoundNames.size());
    bool ok = true;
    for (std::size_t i = 0; i < std::size(kTones); ++i) {
        const std::string name(vorna::legacy::kAlertSoundNames[i]);
        ok = Write(folder / (name + ".wav"), kTones[i]) && ok;
    }
    ok = Write(builtin / "alert_builtin.wav", AlertTone::kBuiltIn) && ok;
    return ok ? 0 : 1;
}
