// The vorna program's command line: install and uninstall of the agent service, the
// display roles, the manager console ("-beep", "-run") and the service role.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::client {

struct ClientProgramIo {
    std::ostream& out;
    std::ostream& err;
};

// The usage text printed when the program is started without arguments.
std::string UsageText();

// ClientMain: args without the program name; returns the exit code.
int ClientMain(const std::vector<std::string>& args, ClientProgramIo io);

}  // namespace vorna::client
