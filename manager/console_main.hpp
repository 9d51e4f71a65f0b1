// The manager console role of the vorna program ("-beep").
#pragma once

#include <string_view>

namespace vorna::manager {

// "-beep", in any case.
bool IsConsoleSwitch(std::string_view argument);

// Runs the console until it ends; returns the process's exit code.
int RunManagerConsole(int argc, char** argv);

}  // namespace vorna::manager
