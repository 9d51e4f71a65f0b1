// What a balloon alert shows and for how long.
#pragma once

#include <chrono>
#include <string>

#include "client/alert/alert_record.hpp"

namespace vorna::display {

inline constexpr std::size_t kBalloonTextCharacters = 64;
inline constexpr std::size_t kBalloonTitleCharacters = 63;
// A negative timer (-1 already reads as 120) shows the balloon for the client's own
// default time on screen instead of a wait of weeks.
inline constexpr std::chrono::milliseconds kDefaultBalloonTime{120'000};

struct BalloonContent {
    std::string title;  // at most 63 characters of the BalloonTitle
    std::string text;   // the first 64 characters of the alert message
    std::chrono::milliseconds shown_for{0};
    bool operator==(const BalloonContent&) const = default;
};

BalloonContent MakeBalloonContent(const client::AlertRecord& alert);

}  // namespace vorna::display
