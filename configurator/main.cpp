#include <QApplication>
#include <iostream>

#include "common/conventional_options.hpp"
#include "common/program_help.hpp"

int main(int argc, char** argv) {
    // Answered before Qt starts, so they work without a display.
    if (auto code = vorna::AnswerConventionalOption("vornaconfig", argc, argv,
                                                    vorna::ConfigHelpText(), std::cout)) {
        return *code;
    }
    QApplication app(argc, argv);
    // The settings editor is filled by its own work item; until then the program says so.
    std::cerr << "vornaconfig: not built yet in this version\n";
    return 2;
}
