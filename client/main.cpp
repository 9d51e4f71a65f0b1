// vorna: the client agent service, its installer, the display process and the console.
#include <iostream>
#include <string>
#include <vector>

#include "client/agent/client_main.hpp"
#include "manager/console_main.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && vorna::manager::IsConsoleSwitch(argv[1])) {
        return vorna::manager::RunManagerConsole(argc, argv);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vorna::client::ClientMain(args, {std::cout, std::cerr});
}
