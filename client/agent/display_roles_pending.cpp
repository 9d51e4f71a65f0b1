// Stands in for the alert-window library until it is linked into the program.
#include <iostream>

#include "client/agent/display_roles.hpp"

namespace vorna::client {

int RunDisplayRole(DisplayRole, const std::string&) {
    std::cerr << "vorna: the alert display is not part of this build; nothing is shown.\n";
    return 1;
}

}  // namespace vorna::client
