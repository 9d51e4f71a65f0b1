// What the display tests share: a clock they move by hand, a sound player that records,
// the X display of the test run and the alert texts.
#pragma once

#include <QScreen>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "client/display/alert_clock.hpp"
#include "client/display/sound_player.hpp"

namespace vorna::test {

class FakeClock : public display::AlertClock {
  public:
    std::chrono::milliseconds Now() const override {
        return std::chrono::milliseconds(now_ms_.load());
    }
    void Advance(std::chrono::milliseconds by) { now_ms_ += by.count(); }

  private:
    std::atomic<long long> now_ms_{1'000'000};
};

class RecordingSoundPlayer : public display::AlertSoundPlayer {
  public:
    void Play(const display::SoundChoice& choice) override {
        played.push_back(choice);
        playing = choice.source != display::SoundChoice::Source::kSilent;
    }
    void Stop() override {
        playing = false;
        ++stops;
    }
    std::vector<display::SoundChoice> played;
    bool playing = false;
    int stops = 0;
};

void SetXDisplay(const std::string& display);
const std::string& XDisplay();

// The QScreen of the test X server with this width (1024 or 800); nullptr if missing.
QScreen* ScreenOfWidth(int width);

// A broadcast alert as the server forwards it.
std::string BroadcastText(const std::string& message, int level, int sound, int timer,
                          bool dismiss = true);
std::string BalloonText(const std::string& title, const std::string& message, int timer);

}  // namespace vorna::test
