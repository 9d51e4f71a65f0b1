// One received alert, as the agent, the display process and the balloon read it.
#pragma once

#include <cstddef>
#include <string>

namespace vorna::client {

enum class AlertKind : int { kNone = 0, kBroadcast = 1, kBalloon = 2, kTest = 3 };

// Widths of the text fields, in characters (peers' buffers hold one more byte).
inline constexpr std::size_t kAlertMessageWidth = 1023;
inline constexpr std::size_t kAlertMessageIdWidth = 24;
inline constexpr std::size_t kBalloonTitleWidth = 254;
// Numbers are read from at most this many characters of their element.
inline constexpr std::size_t kAlertNumberWidth = 254;
// "-1" in AlertTimer: the client's own default time on screen.
inline constexpr int kDefaultAlertSeconds = 120;

struct AlertRecord {
    int level = 0;
    int sound = 0;
    std::string message;
    int timer = 0;
    AlertKind kind = AlertKind::kNone;
    std::string message_id;
    std::string balloon_title;
    int dismiss_allowed = 1;
    // "AlertExercise" 1: a drill; the window and banners say EXERCISE.
    bool exercise = false;

    // Timer 0 on a broadcast or balloon clears what is on screen instead of showing.
    bool IsClearCommand() const {
        return (kind == AlertKind::kBroadcast || kind == AlertKind::kBalloon) && timer == 0;
    }
};

}  // namespace vorna::client
