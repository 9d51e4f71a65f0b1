// Where the alert window's parts sit on a screen of a given size. Plain numbers, so the
// placement is tested without a window.
#pragma once

namespace vorna::display {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

inline constexpr int kHeaderWidth = 413;
inline constexpr int kHeaderHeight = 93;

struct AlertLayout {
    Rect window;     // the whole screen
    Rect header;     // picture at the top centre
    Rect message;    // read-only text
    Rect frame;      // the panel behind the text, reaching past the bottom edge
    Rect dismiss;    // the Dismiss button
    Rect countdown;  // "AutoDismiss in %d seconds."
};

// The layout for a screen `screen` (its own origin; the window covers it whole).
AlertLayout LayoutAlert(const Rect& screen);

}  // namespace vorna::display
