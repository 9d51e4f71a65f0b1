#include <iostream>

#include "client/display/display_roles.hpp"
#include "common/conventional_options.hpp"
#include "common/program_help.hpp"

int main(int argc, char** argv) {
    if (auto code = vorna::AnswerConventionalOption("vorna", argc, argv, vorna::AgentHelpText(),
                                                    std::cout)) {
        return *code;
    }
    // Display process started by the agent in a user's session: "-displayalertnow TEXT".
    if (argc > 2) {
        if (auto role = vorna::display::DisplayRoleOption(argv[1])) {
            return vorna::display::RunDisplayRole(*role, argv[2], argc, argv);
        }
    }
    // This role is filled by its own work item; until then the program says so.
    std::cerr << "vorna: not built yet in this version\n";
    return 2;
}
