#include <iostream>

int main() {
    // This role is filled by its own work item; until then the program says so.
    std::cerr << "vornasender: not built yet in this version\n";
    return 2;
}
