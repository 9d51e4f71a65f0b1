/*
 * Looks up a level's banner style in a fixed table, places the two banners for a screen, and works
 * out from the time since they appeared whether they are lit.
 */
#include "client/display/banner_table.hpp"

#include <array>

namespace vorna::display {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kEmergencyRed{255, 0, 12};

constexpr std::array kBanners = {
    BannerStyle{0, "TEST", kWhite, false},
    BannerStyle{1, "ALERT", {0, 0, 255}, false},
    BannerStyle{2, "ALERT", {30, 255, 0}, false},
    BannerStyle{3, "ALERT", {234, 255, 0}, false},
    BannerStyle{4, "ALERT", {255, 162, 0}, false},
    BannerStyle{5, "ALERT", {255, 0, 0}, false},
    BannerStyle{6, "ALERT", {255, 105, 180}, false},
    BannerStyle{7, "ALERT", {103, 103, 103}, false},
    BannerStyle{8, "ALERT", kWhite, false},
    BannerStyle{9, "ALERT", {192, 192, 192}, false},
    BannerStyle{10, "ALERT", {152, 152, 113}, true},
    BannerStyle{911, "911", kEmergencyRed, false},
    BannerStyle{999, "999", kEmergencyRed, false},
};

constexpr int kDefaultRow = 5;

}  // namespace

// Linear search by level; rows 0 to 10 sit at their own index, so kDefaultRow 5 is the level 5
// row.
BannerStyle BannerForLevel(int level) {
    for (const auto& banner : kBanners) {
        if (banner.level == level) {
            return banner;
        }
    }
    return kBanners[kDefaultRow];
}

BannerPlacement PlaceBanners(const Rect& screen) {
    // Right() is x + width, so a screen 640 wide at x 200 counts as large (840 > 800).
    const bool large = screen.Right() > 800;
    const int width = large ? kLargeBannerWidth : kSmallBannerWidth;
    const int height = large ? kLargeBannerHeight : kSmallBannerHeight;
    // Both banners share this y; e.g. a screen from y 0 with height 768 gives 384.
    const int y = screen.Bottom() / 2;
    return {{screen.x, y, width, height}, {screen.Right() - width, y, width, height}};
}

bool BannerLit(std::chrono::milliseconds since_shown) {
    // A negative time, with the clock before the moment of showing, counts as lit.
    if (since_shown.count() < 0) {
        return true;
    }
    // Integer division counts whole half periods: 1200 ms gives 2, which is even, so lit; 1700 ms
    // gives 3, so dark.
    return (since_shown / kFlashHalfPeriod) % 2 == 0;
}

}  // namespace vorna::display
