// vorna: the client agent service, its installer, the display process and the console.
#include <iostream>
#include <string>
#include <vector>

#include "client/agent/client_main.hpp"
#include "common/conventional_options.hpp"
#include "common/program_help.hpp"
#include "platform/leak_check_defaults.hpp"

int main(int argc, char** argv) {
    if (auto code = vorna::AnswerConventionalOption("vorna", argc, argv, vorna::AgentHelpText(),
                                                    std::cout)) {
        return *code;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vorna::client::ClientMain(args, {std::cout, std::cerr});
}
