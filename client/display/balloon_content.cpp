/*
 * Builds a balloon's content from an alert: title and message cut to their character limits, and a
 * time on screen taken from the timer.
 */
#include "client/display/balloon_content.hpp"

#include <cstdint>

#include "client/display/alert_text.hpp"

namespace vorna::display {

BalloonContent MakeBalloonContent(const client::AlertRecord& alert) {
    BalloonContent content;
    content.title = FirstCharacters(alert.balloon_title, kBalloonTitleCharacters);
    content.text = FirstCharacters(alert.message, kBalloonTextCharacters);
    // The timer is in seconds, so 30 gives 30000 ms; any negative timer takes the 120 s default.
    content.shown_for = alert.timer < 0
                            ? kDefaultBalloonTime
                            : std::chrono::seconds(static_cast<std::int64_t>(alert.timer));
    return content;
}

}  // namespace vorna::display
