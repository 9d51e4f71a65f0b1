// The manager console role of the vorna program ("-beep"). The program (vorna/roles.cpp)
// binds RunConsoleRole to the console's library.
#pragma once

#include <string>
#include <vector>

namespace vorna::client {

// Runs the console until its window closes; returns the exit code.
int RunConsoleRole(const std::vector<std::string>& args);

}  // namespace vorna::client
