// The level banners: which word in which colour for an AlertLevel, their size for a
// screen, where the pair sits and when it is lit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "client/display/alert_layout.hpp"

namespace vorna::display {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct BannerStyle {
    int level = 5;          // the table row used (5 for levels outside the table)
    std::string_view word;  // "TEST", "ALERT", "911", "999"
    Rgb colour;             // the word's colour
    bool outlined = false;  // the word is black, drawn with an outline in `colour`
};

// The row for `level`; levels outside the table get the level 5 row.
BannerStyle BannerForLevel(int level);

inline constexpr int kLargeBannerWidth = 287;
inline constexpr int kLargeBannerHeight = 47;
inline constexpr int kSmallBannerWidth = 191;
inline constexpr int kSmallBannerHeight = 31;

struct BannerPlacement {
    Rect left;
    Rect right;
};

// Large banners when the screen's right edge lies beyond 800 pixels, small ones
// otherwise; left one on the left edge, right one on the right edge, both at half the
// screen's bottom. Rectangles are relative to the screen's origin.
BannerPlacement PlaceBanners(const Rect& screen);

inline constexpr std::chrono::milliseconds kFlashHalfPeriod{500};

// Banners are shown for 500 ms, then hidden for 500 ms, from the moment they appear.
bool BannerLit(std::chrono::milliseconds since_shown);

}  // namespace vorna::display
