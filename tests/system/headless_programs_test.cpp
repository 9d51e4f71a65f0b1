// A server without a desktop: the command-line tools need no Qt, and the settings
// editor says plainly that it needs a display instead of aborting.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

TEST(HeadlessProgramsTest, CommandLineToolsDoNotLoadQt) {
    for (const char* program : {"vornareg", "vornasender"}) {
        const RunResult libraries = test::Run("/usr/bin/ldd", {ProgramPath(program).string()});
        ASSERT_EQ(libraries.exit_code, 0) << program << libraries.err;
        EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << program << libraries.out;
    }
}

TEST(HeadlessProgramsTest, SettingsEditorWithoutADisplaySaysSo) {
    TempDir dir;
    const RunResult result = test::Run(ProgramPath("vornaconfig"), {}, {},
                                       {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                        "VORNA_STORE=" + (dir / "store.db").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("vornaconfig: no display to show its window on"))
        << result.err;
    EXPECT_NE(result.err.find("vornareg"), std::string::npos);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace vorna::test
