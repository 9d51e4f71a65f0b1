// The roles the vorna command line hands on, for the option fuzzer: it only reads the
// command line, so reaching a role is a fault.
#include <cstdlib>
#include <string>
#include <vector>

#include "client/agent/console_role.hpp"
#include "client/agent/display_roles.hpp"

namespace vorna::client {

int RunDisplayRole(DisplayRole) {
    std::abort();
}

int RunConsoleRole(const std::vector<std::string>&) {
    std::abort();
}

}  // namespace vorna::client
