// --help and --version of every program: answered before anything else (no store, no
// display, no network), on standard output, with exit code 0; and the unit install of
// the server reporting where the unit went or that it failed.
#include <gtest/gtest.h>

#include "tests/support/fake_systemctl.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

struct ProgramCase {
    const char* program;
    const char* usage_start;  // how --help begins
    const char* manual;       // the manual page it points at
};

constexpr ProgramCase kPrograms[] = {
    {"vornaserver", "Usage: vornaserver [-install", "vornaserver(8)"},
    {"vorna", "Usage: vorna -install", "vorna(8)"},
    {"vornasender", "Usage: vornasender -sendalert", "vornasender(1)"},
    {"vornaconfig", "Usage: vornaconfig", "vornaconfig(1)"},
    {"vornareg", "Usage: vornareg [--store PATH]", "vornareg(8)"},
};

// No display, and a store that cannot be opened: neither answer may need them.
const std::vector<std::string> kBareEnvironment = {
    "VORNA_STORE=/nonexistent/no-store.db",
    "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "VORNA_EVENTLOG=/nonexistent/events.log"};

TEST(ConventionalOptions, EveryProgramAnswersHelpAndVersion) {
    for (const auto& c : kPrograms) {
        SCOPED_TRACE(c.program);
        auto version =
            vorna::test::Run(ProgramPath(c.program), {"--version"}, {}, kBareEnvironment);
        EXPECT_EQ(version.exit_code, 0);
        EXPECT_EQ(version.out, std::string(c.program) +
                                   " (Tarvel Emergency Alert Messaging System) " VORNA_VERSION
                                   "\n");
        EXPECT_EQ(version.err, "");

        auto help = vorna::test::Run(ProgramPath(c.program), {"--help"}, {}, kBareEnvironment);
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_EQ(help.out.rfind(c.usage_start, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        EXPECT_NE(help.out.find(std::string("See ") + c.manual + "."), std::string::npos)
            << help.out;
    }
}

// The description's own options keep their meaning; only the exact words are taken.
TEST(ConventionalOptions, OnlyTheExactFirstArgumentCounts) {
    auto later = vorna::test::Run(ProgramPath("vornasender"), {"-sendalert", "--version"}, {},
                                  kBareEnvironment);
    EXPECT_EQ(later.out.find("(Tarvel Emergency Alert Messaging System) " VORNA_VERSION "\n"),
              std::string::npos)
        << later.out;
    auto upper = vorna::test::Run(ProgramPath("vornasender"), {"--VERSION"}, {}, kBareEnvironment);
    EXPECT_NE(upper.exit_code, 0);
}

class ServerInstallTest : public ::testing::Test {
  protected:
    std::vector<std::string> Env(const std::filesystem::path& unit_dir) const {
        return {"VORNA_STORE=" + (dir_ / "store.db").string(),
                "VORNA_EVENTLOG=" + (dir_ / "events.log").string(),
                "VORNA_UNIT_DIR=" + unit_dir.string(), "VORNA_SYSTEMCTL=" + systemctl_.string()};
    }
    TempDir dir_;
    std::filesystem::path systemctl_ = FakeSystemctl(dir_.Path()).Program();
};

TEST_F(ServerInstallTest, SaysWhereTheUnitWent) {
    std::filesystem::create_directory(dir_ / "units");
    auto result =
        vorna::test::Run(ProgramPath("vornaserver"), {"-install"}, {}, Env(dir_ / "units"));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Unit file: " + (dir_ / "units" / "vornaserver.service").string()),
              std::string::npos)
        << result.out;
}

// A folder that cannot take the unit (here below a plain file, which stops root too).
TEST_F(ServerInstallTest, UnwritableUnitFolderExitsNonZero) {
    WriteFile(dir_ / "plain-file", "");
    auto result = vorna::test::Run(ProgramPath("vornaserver"), {"-install"}, {},
                                   Env(dir_ / "plain-file" / "units"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.ends_with("\r\nThe process has failed.")) << result.out;
    EXPECT_EQ(result.out.find("completed successfully.", result.out.rfind("Installing")),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find((dir_ / "plain-file" / "units").string()), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace vorna::test
