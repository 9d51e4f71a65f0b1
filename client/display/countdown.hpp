// The AutoDismiss countdown of an alert window: how long it stays on screen, which
// text the countdown line shows and when the window is due to close.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorna::display {

// The window's own time on screen: for a negative timer, and always when dismissal is
// not allowed.
inline constexpr std::chrono::milliseconds kDefaultTimeOnScreen{120'000};

// "AutoDismiss in %d seconds."
std::string AutoDismissText(std::int64_t seconds);

// Time on screen for an alert's timer and dismiss flag. Computed in 64 bits, so a
// timer near the top of the 32-bit range does not wrap around to a short time.
std::chrono::milliseconds TimeOnScreen(int timer_seconds, bool dismiss_allowed);

class AutoDismissCountdown {
  public:
    AutoDismissCountdown(int timer_seconds, bool dismiss_allowed, std::chrono::milliseconds start);

    struct Step {
        // The countdown line's new text, when the whole seconds left went down; empty
        // text when dismissal is not allowed.
        std::optional<std::string> text;
        // The time on screen has passed: the window is due to close.
        bool expired = false;
    };

    // Called on every pass of the window loop; the text changes at most once a second.
    Step Poll(std::chrono::milliseconds now);

    std::chrono::milliseconds TimeOnScreen() const { return time_on_screen_; }

  private:
    std::int64_t RemainingSeconds(std::chrono::milliseconds now) const;

    bool dismiss_allowed_;
    std::chrono::milliseconds start_;
    std::chrono::milliseconds time_on_screen_;
    std::int64_t last_shown_;
};

}  // namespace vorna::display
