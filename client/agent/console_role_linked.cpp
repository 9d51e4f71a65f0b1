// The console role of the command line, served by the manager console library.
#include "client/agent/console_role.hpp"
#include "manager/console_main.hpp"

namespace vorna::client {

int RunConsoleRole(const std::vector<std::string>&) {
    // Qt sees only the program's name: the console takes no options of its own.
    char name[] = "vorna";
    char* argv[] = {name, nullptr};
    return manager::RunManagerConsole(1, argv);
}

}  // namespace vorna::client
