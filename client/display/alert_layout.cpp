/*
 * Computes the rectangles of the alert window's parts from the screen size alone, with the header
 * column and the bottom controls centred horizontally.
 */
#include "client/display/alert_layout.hpp"

namespace vorna::display {

AlertLayout LayoutAlert(const Rect& screen) {
    const int w = screen.width;
    const int h = screen.height;
    // The column is 413 wide, so w/2 - 206 centres it; e.g. w = 1024 gives left 306 and right edge
    // 719.
    const int left = w / 2 - 206;
    AlertLayout layout;
    layout.window = screen;
    // Child positions are relative to the window.
    layout.header = {left, 0, kHeaderWidth, kHeaderHeight};
    layout.message = {left, kHeaderHeight, kHeaderWidth, h - 160};
    layout.frame = {left, kHeaderHeight, kHeaderWidth, h};
    layout.dismiss = {w / 2 - 40, h - 60, 80, 25};
    layout.countdown = {w / 2 - 87, h - 20, 150, 20};
    return layout;
}

}  // namespace vorna::display
