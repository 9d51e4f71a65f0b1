// Stands in for the manager console until its library is linked into the program.
#include <iostream>

#include "client/agent/console_role.hpp"

namespace vorna::client {

int RunConsoleRole(const std::vector<std::string>&) {
    std::cerr << "vorna: the manager console is not part of this build.\n";
    return 1;
}

}  // namespace vorna::client
