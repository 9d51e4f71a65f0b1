// The console's menu: "&File" with "&Settings" (147, the broadcast form on its own) and
// "E&xit" (105), "&Help" with "&About ..." (104); Alt+? and Alt+/ also give "About",
// from every window of the console.
#pragma once

#include <QMenuBar>
#include <QWidget>

#include <functional>

namespace vorna::manager {

struct ConsoleCommands {
    std::function<void()> about;     // 104
    std::function<void()> exit;      // 105
    std::function<void()> settings;  // 147
};

// A menu bar for `window` (the caller places it) with the three commands and the
// accelerators.
QMenuBar* MakeConsoleMenu(QWidget* window, const ConsoleCommands& commands);

}  // namespace vorna::manager
