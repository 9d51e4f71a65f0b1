#include <iostream>

#include "common/conventional_options.hpp"
#include "common/program_help.hpp"

int main(int argc, char** argv) {
    if (auto code = vorna::AnswerConventionalOption("vorna", argc, argv, vorna::AgentHelpText(),
                                                    std::cout)) {
        return *code;
    }
    // This role is filled by its own work item; until then the program says so.
    std::cerr << "vorna: not built yet in this version\n";
    return 2;
}
