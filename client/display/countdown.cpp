/*
 * Runs the AutoDismiss countdown: how long the window stays up, and which whole second to show as
 * time passes. Text is produced only when the shown number drops.
 */
#include "client/display/countdown.hpp"

namespace vorna::display {

std::string AutoDismissText(std::int64_t seconds) {
    return "AutoDismiss in " + std::to_string(seconds) + " seconds.";
}

std::chrono::milliseconds TimeOnScreen(int timer_seconds, bool dismiss_allowed) {
    // Without Dismiss, or with a negative timer, the default time applies.
    if (!dismiss_allowed || timer_seconds < 0) {
        return kDefaultTimeOnScreen;
    }
    return std::chrono::seconds(static_cast<std::int64_t>(timer_seconds));
}

AutoDismissCountdown::AutoDismissCountdown(int timer_seconds, bool dismiss_allowed,
                                           std::chrono::milliseconds start)
    : dismiss_allowed_(dismiss_allowed),
      start_(start),
      time_on_screen_(display::TimeOnScreen(timer_seconds, dismiss_allowed)),
      last_shown_(RemainingSeconds(start)) {}

std::int64_t AutoDismissCountdown::RemainingSeconds(std::chrono::milliseconds now) const {
    // Whole seconds left, counted up: 4.2 s left shows as 5.
    const auto left = (start_ + time_on_screen_ - now + std::chrono::seconds(1)).count();
    return left > 0 ? left / 1000 : 0;
}

AutoDismissCountdown::Step AutoDismissCountdown::Poll(std::chrono::milliseconds now) {
    Step step;
    const auto remaining = RemainingSeconds(now);
    // The constructor stores the value at start, e.g. 11 for 10 s, so the first poll after start
    // already shows 10.
    if (remaining < last_shown_) {
        // Without Dismiss the number is still tracked, but the text stays empty.
        step.text = dismiss_allowed_ ? AutoDismissText(remaining) : std::string();
        last_shown_ = remaining;
    }
    step.expired = now - start_ >= time_on_screen_;
    return step;
}

}  // namespace vorna::display
