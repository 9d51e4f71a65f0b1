// Build step: writes the six alert sounds into the sound folder and the built-in sound
// next to the resource list that compiles it into the program.
//   vorna_sound_synth <sound folder> <built-in folder>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "client/display/sounds/wav_synth.hpp"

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
    const std::pair<const char*, AlertTone> sounds[] = {
        {"IDR_ALERT_TEST", AlertTone::kTest},     {"IDR_ALERT_BLUE", AlertTone::kBlue},
        {"IDR_ALERT_GREEN", AlertTone::kGreen},   {"IDR_ALERT_YELLOW", AlertTone::kYellow},
        {"IDR_ALERT_ORANGE", AlertTone::kOrange}, {"IDR_ALERT_RED", AlertTone::kRed},
    };
    bool ok = true;
    for (const auto& [name, tone] : sounds) {
        ok = Write(folder / (std::string(name) + ".wav"), tone) && ok;
    }
    ok = Write(builtin / "alert_builtin.wav", AlertTone::kBuiltIn) && ok;
    return ok ? 0 : 1;
}
