/*
 * Generates the alert tones as 16-bit samples and wraps them in a WAV file. Pattern gives each
 * tone a list of segments. SynthesizeTone renders each segment as a gliding sine with a third
 * harmonic and short fades. EncodeWav writes the little-endian RIFF header and data chunk around
 * the samples.
 */
#include "client/display/sounds/wav_synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorna::display {

namespace {

// A tone segment: frequency glides from `from` to `to` Hz; 0 Hz is silence.
struct Segment {
    double seconds;
    double from;
    double to;
};

// Each tone's segments add up to one second, and the built-in tone's add up to half a second. The
// silent segments set the pauses within each loop.
std::vector<Segment> Pattern(AlertTone tone) {
    switch (tone) {
        case AlertTone::kTest:
            return {{0.15, 660, 660}, {0.85, 0, 0}};
        case AlertTone::kBlue:
            return {{0.3, 523, 523}, {0.3, 659, 659}, {0.4, 0, 0}};
        case AlertTone::kGreen:
            return {{0.12, 784, 784}, {0.08, 0, 0}, {0.12, 784, 784}, {0.68, 0, 0}};
        case AlertTone::kYellow:
            return {{0.2, 880, 880}, {0.2, 1046, 1046}, {0.2, 880, 880}, {0.4, 0, 0}};
        case AlertTone::kOrange:
            return {{0.45, 600, 1200}, {0.05, 0, 0}, {0.45, 600, 1200}, {0.05, 0, 0}};
        case AlertTone::kRed:
            return {{0.25, 700, 1600}, {0.25, 1600, 700}, {0.25, 700, 1600}, {0.25, 1600, 700}};
        case AlertTone::kBuiltIn:
            return {{0.3, 1000, 1000}, {0.2, 0, 0}};
    }
    // This is reached only for a value outside the enumerators. It returns no segments, so
    // SynthesizeTone returns no samples.
    return {};
}

}  // namespace

std::vector<std::int16_t> SynthesizeTone(AlertTone tone) {
    std::vector<std::int16_t> samples;
    constexpr double kAmplitude = 0.45 * 32767;
    constexpr double kFade = 0.01;  // seconds of fade at both ends of every tone
    for (const auto& segment : Pattern(tone)) {
        // The sample count is truncated: 0.15 s at 22050 Hz gives 3307 samples.
        const auto count = static_cast<std::size_t>(segment.seconds * kSynthSampleRate);
        double phase = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (segment.from == 0) {
                samples.push_back(0);
                continue;
            }
            const double t = static_cast<double>(i) / kSynthSampleRate;
            const double frequency =
                segment.from + (segment.to - segment.from) * (t / segment.seconds);
            // The phase accumulates per sample, so a glide such as 600 to 1200 Hz changes pitch
            // without jumps. It restarts at 0 for each segment, where the fade-in is at zero.
            phase += 2 * std::numbers::pi * frequency / kSynthSampleRate;
            const double edge = std::min(t, segment.seconds - t);
            const double envelope = std::clamp(edge / kFade, 0.0, 1.0);
            // A little third harmonic makes it cut through like a buzzer.
            const double wave = std::sin(phase) + 0.3 * std::sin(3 * phase);
            // The size of sin + 0.3 sin(3x) never exceeds 1.3, so dividing by 1.3 keeps the peak
            // within 0.45 of full scale, about 14745.
            samples.push_back(static_cast<std::int16_t>(kAmplitude * envelope * wave / 1.3));
        }
    }
    return samples;
}

std::vector<std::uint8_t> EncodeWav(const std::vector<std::int16_t>& samples, int sample_rate) {
    std::vector<std::uint8_t> out;
    auto put = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    auto put32 = [&put16](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(sample_rate);
    put("RIFF");
    // The RIFF size counts the bytes after this field: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header, plus the samples.
    put32(36 + data_size);
    put("WAVE");
    put("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(rate);
    put32(rate * 2);  // bytes per second
    put16(2);         // block align
    put16(16);        // bits per sample
    put("data");
    put32(data_size);
    for (auto sample : samples) {
        put16(static_cast<std::uint16_t>(sample));
    }
    return out;
}

}  // namespace vorna::display
