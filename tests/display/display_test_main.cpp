// The display tests run against their own X server: two screens, 1024x768 and 800x600,
// so both banner sizes are seen. Listing the tests starts nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/leak_check_defaults.hpp"
#include "tests/display/display_fixture.hpp"
#include "tests/support/xvfb_server.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return RUN_ALL_TESTS();
        }
    }
    vorna::test::XvfbServer xvfb({"1024x768x24", "800x600x24"});
    if (xvfb.Display().empty()) {
        std::cerr << "cannot start Xvfb\n";
        return 1;
    }
    ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    app.setQuitOnLastWindowClosed(false);
    vorna::test::SetXDisplay(xvfb.Display());
    return RUN_ALL_TESTS();
}
