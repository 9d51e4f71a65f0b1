/*
 * Tests VersionDescription, which turns a platform::OsInfo (two version numbers, a kernel release
 * text and a system name) into one description line and an OSVersion triple. Fixed OsInfo values
 * pin the format. One test reads the running system, with its os-release file redirected through
 * VORNA_OS_RELEASE.
 */
#include "common/version_description.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace vorna {
namespace {

platform::OsInfo Bookworm() {
    return {6, 1, "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)"};
}

TEST(VersionDescription, NamesDistributionAndKernel) {
    EXPECT_EQ(VersionDescription(Bookworm()).Description(),
              "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 ");
}

TEST(VersionDescription, OSVersionTriple) {
    auto os = VersionDescription(Bookworm()).OSVersion();
    EXPECT_EQ(os.major, 6u);
    EXPECT_EQ(os.minor, 1u);
    EXPECT_EQ(os.name, "Debian GNU/Linux 12 (bookworm)");
}

// With an empty release text the kernel part and its comma are left out, but the trailing space
// stays.
TEST(VersionDescription, UnknownKernelStillOneLine) {
    EXPECT_EQ(VersionDescription(platform::OsInfo{0, 0, "", "Linux"}).Description(), "Linux ");
}

TEST(VersionDescription, RunningSystem) {
    test::TempDir dir;
    test::WriteFile(dir / "os-release", "PRETTY_NAME=\"Test Distro 1\"\n");
    test::ScopedEnv env("VORNA_OS_RELEASE", (dir / "os-release").string());
    VersionDescription version;
    const std::string line = version.Description();
    EXPECT_EQ(line.rfind("Test Distro 1, Linux ", 0), 0u) << line;
    EXPECT_EQ(line.back(), ' ');
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_GE(version.OSVersion().major, 2u);
}

}  // namespace
}  // namespace vorna
