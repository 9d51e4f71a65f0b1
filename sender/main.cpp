// vornasender: sends one alert to the VORNA Server from a command line or a script.
#include <iostream>
#include <string_view>
#include <vector>

#include "common/conventional_options.hpp"
#include "common/program_help.hpp"
#include "sender/sender_program.hpp"

int main(int argc, char** argv) {
    if (auto code = vorna::AnswerConventionalOption("vornasender", argc, argv,
                                                    vorna::SenderHelpText(), std::cout)) {
        return *code;
    }
    const std::vector<std::string_view> arguments(argv, argv + argc);
    return vorna::sender::RunSender(arguments, std::cout, std::cerr);
}
