// The alert window's controls that code outside the window addresses (its tests above
// all), each with its object name.
#pragma once

#include <string_view>

namespace vorna::display {

enum class AlertControl {
    kDismiss,
    kMessage,
    kCountdown,
    kHeader,
    kMessageFrame,  // the panel behind the text
    kLeftBanner,
    kRightBanner,
};

constexpr std::string_view ObjectNameOf(AlertControl control) {
    switch (control) {
        case AlertControl::kDismiss:
            return "dismissButton";
        case AlertControl::kMessage:
            return "messageText";
        case AlertControl::kCountdown:
            return "countdownLabel";
        case AlertControl::kHeader:
            return "headerPicture";
        case AlertControl::kMessageFrame:
            return "messageFrame";
        case AlertControl::kLeftBanner:
            return "leftBanner";
        case AlertControl::kRightBanner:
            return "rightBanner";
    }
    return {};
}

}  // namespace vorna::display
