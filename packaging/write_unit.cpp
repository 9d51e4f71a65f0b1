// Build tool: writes the unit file of a service for an installed program path, the
// same text that the program's -install writes, so packaged and self-installed units
// never drift apart.
#include <fstream>
#include <iostream>
#include <string_view>

#include "common/service_unit.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vorna_write_unit server|agent EXECUTABLE OUTPUT\n";
        return 2;
    }
    const std::string_view which = argv[1];
    if (which != "server" && which != "agent") {
        std::cerr << "vorna_write_unit: unknown service " << which << "\n";
        return 2;
    }
    const auto program =
        which == "server" ? vorna::ServerServiceProgram() : vorna::ClientServiceProgram();
    const auto text = vorna::ServiceUnitText(program, argv[2]);
    if (!text) {
        std::cerr << "vorna_write_unit: unusable program path " << argv[2] << "\n";
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << *text;
    out.close();
    if (!out) {
        std::cerr << "vorna_write_unit: cannot write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
