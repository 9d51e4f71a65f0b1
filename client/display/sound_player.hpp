// The looping alert sound of a window.
#pragma once

#include <memory>

#include "client/display/sound_table.hpp"

class QSoundEffect;

namespace vorna::display {

class AlertSoundPlayer {
  public:
    virtual ~AlertSoundPlayer() = default;
    // Starts the chosen sound looping (nothing for a silent choice).
    virtual void Play(const SoundChoice& choice) = 0;
    virtual void Stop() = 0;
};

// Plays through Qt Multimedia. A file that fails to load switches to the built-in
// sound, compiled into the program as the resource kBuiltInSoundUrl.
class QtAlertSoundPlayer : public AlertSoundPlayer {
  public:
    QtAlertSoundPlayer();
    ~QtAlertSoundPlayer() override;
    void Play(const SoundChoice& choice) override;
    void Stop() override;

    // What is playing now (for traces and tests).
    SoundChoice Current() const { return current_; }
    const QSoundEffect* Effect() const { return effect_.get(); }

  private:
    void Start(const SoundChoice& choice);

    std::unique_ptr<QSoundEffect> effect_;
    SoundChoice current_;
};

inline constexpr const char* kBuiltInSoundUrl = "qrc:/vorna/sounds/alert_builtin.wav";

}  // namespace vorna::display
