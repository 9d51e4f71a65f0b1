// The display roles of the command line, served by the alert-window library.
#include "client/agent/display_roles.hpp"
#include "client/display/display_roles.hpp"

namespace vorna::client {

int RunDisplayRole(DisplayRole role) {
    // Qt sees only the program's name, never the alert text.
    char name[] = "vorna";
    char* argv[] = {name, nullptr};
    return display::RunDisplayRole(role == DisplayRole::kConsole ? display::DisplayRole::kConsole
                                                                 : display::DisplayRole::kRemote,
                                   1, argv);
}

}  // namespace vorna::client
