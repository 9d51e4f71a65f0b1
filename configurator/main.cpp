#include <QApplication>
#include <iostream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The settings editor is filled by its own work item; until then the program says so.
    std::cerr << "vornaconfig: not built yet in this version\n";
    return 2;
}
