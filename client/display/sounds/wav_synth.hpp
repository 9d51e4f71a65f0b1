// Synthesised alert sounds: one short loop per sound of the sound table plus the
// program's built-in sound, written as 16-bit mono PCM WAV files.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorna::display {

inline constexpr int kSynthSampleRate = 22'050;

enum class AlertTone { kTest, kBlue, kGreen, kYellow, kOrange, kRed, kBuiltIn };

// One loop of the tone, starting and ending in silence so it repeats without a click.
std::vector<std::int16_t> SynthesizeTone(AlertTone tone);

// A complete WAV file (RIFF header, "fmt " and "data" chunks) of mono samples.
std::vector<std::uint8_t> EncodeWav(const std::vector<std::int16_t>& samples, int sample_rate);

}  // namespace vorna::display
