// vornareg: command-line editor of the settings store (see vornareg --help).
#include <iostream>
#include <string>
#include <vector>

#include "common/conventional_options.hpp"
#include "tools/vornareg/vornareg.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help is vornareg's own (it describes the export format).
    if (auto code = vorna::AnswerConventionalOption("vornareg", args, std::nullopt, std::cout)) {
        return *code;
    }
    const int status = vorna::vornareg::Run(args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : (status == 0 ? 1 : status);
}
