// The manager console role of the vorna program ("-beep"). The console's library provides
// RunConsoleRole.
#pragma once

#include <string>
#include <vector>

namespace vorna::client {

// Runs the console until its window closes; returns the exit code.
int RunConsoleRole(const std::vector<std::string>& args);

}  // namespace vorna::client
