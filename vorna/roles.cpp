// The roles the vorna command line hands on: the display process to the alert-window
// library, the manager console to the console's library. Only the program links them,
// so the agent's own library never depends on either.
#include "client/agent/console_role.hpp"
#include "client/agent/display_roles.hpp"
#include "client/display/display_roles.hpp"
#include "manager/console_main.hpp"

namespace vorna::client {

int RunDisplayRole(DisplayRole role) {
    // Qt sees only the program's name, never the alert text.
    char name[] = "vorna";
    char* argv[] = {name, nullptr};
    return display::RunDisplayRole(role == DisplayRole::kConsole ? display::DisplayRole::kConsole
                                                                 : display::DisplayRole::kRemote,
                                   1, argv);
}

int RunConsoleRole(const std::vector<std::string>&) {
    // Qt sees only the program's name: the console takes no options of its own.
    char name[] = "vorna";
    char* argv[] = {name, nullptr};
    return manager::RunManagerConsole(1, argv);
}

}  // namespace vorna::client
