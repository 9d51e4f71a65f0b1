// The display process roles of the vorna program ("-displayalertnow" in the console
// session, "-displayalertnowWTS" in other sessions). The program (vorna/roles.cpp) binds
// RunDisplayRole to the alert-window library.
#pragma once

#include <string>

namespace vorna::client {

enum class DisplayRole {
    kConsole,  // "-displayalertnow"
    kRemote,   // "-displayalertnowWTS"
};

// Checks who started the process, shows the alert its launch channel carries and
// returns the exit code.
int RunDisplayRole(DisplayRole role);

}  // namespace vorna::client
