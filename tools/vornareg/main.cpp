// vornareg: command-line editor of the settings store (see vornareg --help).
#include <iostream>
#include <string>
#include <vector>

#include "tools/vornareg/vornareg.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = vorna::vornareg::Run(args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : (status == 0 ? 1 : status);
}
