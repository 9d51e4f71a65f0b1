/*
 * Tests the reading of operating system facts. ParseOsReleaseValue finds a key's value with
 * shell-like quoting, strips control characters and caps the length at kOsTextLimit bytes on a
 * UTF-8 boundary. ParsePrettyName falls back to "Linux". ParseKernelVersion reads a major and a
 * minor number. ReadOsInfo combines a bounded read of the file with the running kernel, and
 * OsReleasePath honours VORNA_OS_RELEASE.
 */
#include "platform/osinfo.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "tests/support/test_support.hpp"

namespace vorna::platform {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

TEST(ParseOsReleaseValue, QuotingCommentsAndEscapes) {
    const std::string fixture =
        "# PRETTY_NAME=\"commented out\"\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID='12'\n"
        "ID=debian\n"
        "  SPACED = \"around\"  \n"
        "ESCAPED=\"say \\\"hi\\\" for \\$5 \\\\ \\`x\\` \\n\"\n"
        "SINGLE='no \\\"escapes\\\" here'\n"
        "BARE=one\\ two\n"
        "EMPTY=\n"
        "OPEN=\"never closed\n"
        "WINDOWS=\"crlf\"\r\n"
        "NOEQUALS\n"
        "TWICE=first\n"
        "TWICE=second\n";
    struct Case {
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"NAME", "Debian GNU/Linux"},
        {"VERSION_ID", "12"},
        {"ID", "debian"},
        {"SPACED", "around"},
        {"ESCAPED", "say \"hi\" for $5 \\ `x` \\n"},
        {"SINGLE", "no \\\"escapes\\\" here"},
        {"BARE", "one two"},
        {"EMPTY", ""},
        {"OPEN", "\"never closed"},
        {"WINDOWS", "crlf"},
        {"TWICE", "second"},
        {"NOEQUALS", std::nullopt},
        {"PRETTY_NAME", std::nullopt},
        {"NAM", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseOsReleaseValue(fixture, c.key), c.value) << c.key;
    }
}

TEST(ParseOsReleaseValue, UntrustedValuesAreCleanedAndBounded) {
    // Control characters never reach a description or a registration.
    EXPECT_EQ(ParseOsReleaseValue("K=\"a\tb\x1b[31mc\x7f\"\n", "K"), "ab[31mc");
    // The explicit length 6 keeps the embedded NUL, which a plain literal would end at.
    EXPECT_EQ(ParseOsReleaseValue(std::string("K=a\0b\n", 6), "K"), "ab");

    std::string long_value(1000, 'y');
    auto cut = ParseOsReleaseValue("K=\"" + long_value + "\"", "K");
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(kOsTextLimit, 'y'));

    // A cut in the middle of a UTF-8 character drops the partial character.
    std::string accents;
    while (accents.size() < 2 * kOsTextLimit) {
        accents += "\xc3\xa9";  // é
    }
    cut = ParseOsReleaseValue("K=x" + accents, "K");  // the cut falls between characters
    ASSERT_TRUE(cut);
    // The cap is in bytes. "x" plus kOsTextLimit-1 bytes fills the limit exactly, while "xy" plus
    // kOsTextLimit-2 bytes would end mid-character, so one more byte goes.
    EXPECT_EQ(*cut, "x" + accents.substr(0, kOsTextLimit - 1));
    cut = ParseOsReleaseValue("K=xy" + accents, "K");  // the cut splits a character
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, "xy" + accents.substr(0, kOsTextLimit - 3));
}

TEST(ParsePrettyName, FallsBackToLinux) {
    EXPECT_EQ(ParsePrettyName("PRETTY_NAME=\"Fedora Linux 39 (Workstation Edition)\"\n"),
              "Fedora Linux 39 (Workstation Edition)");
    EXPECT_EQ(ParsePrettyName("NAME=Arch\n"), "Linux");
    EXPECT_EQ(ParsePrettyName("PRETTY_NAME=\"\"\n"), "Linux");
    EXPECT_EQ(ParsePrettyName(""), "Linux");
}

TEST(ParseKernelVersion, MajorAndMinor) {
    struct Case {
        const char* release;
        unsigned major, minor;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1},
        {"5.15.0", 5, 15},
        {"6.8", 6, 8},
        {"4", 4, 0},
        {"", 0, 0},
        {"abc", 0, 0},
        {"99999999999.3", ~0u, 3},
        {"3.x", 3, 0},
    };
    for (const auto& c : cases) {
        auto [major, minor] = ParseKernelVersion(c.release);
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
    }
}

TEST(ReadOsInfo, FixtureFileAndRunningKernel) {
    TempDir dir;
    WriteFile(dir / "os-release",
              "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    OsInfo info = ReadOsInfo(dir / "os-release");
    EXPECT_EQ(info.pretty_name, "Debian GNU/Linux 12 (bookworm)");

    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // kernel_release must match uname, so the values here depend on the running kernel.
    EXPECT_EQ(info.kernel_release, names.release);
    auto [major, minor] = ParseKernelVersion(names.release);
    EXPECT_EQ(info.kernel_major, major);
    EXPECT_EQ(info.kernel_minor, minor);
    EXPECT_GE(info.kernel_major, 2u);
}

TEST(ReadOsInfo, MissingAndOversizedFiles) {
    TempDir dir;
    EXPECT_EQ(ReadOsInfo(dir / "absent").pretty_name, "Linux");

    // Only the first kOsReleaseReadLimit bytes are read.
    std::string big(kOsReleaseReadLimit, '#');
    big += "\nPRETTY_NAME=\"beyond the limit\"\n";
    WriteFile(dir / "big", big);
    EXPECT_EQ(ReadOsInfo(dir / "big").pretty_name, "Linux");
}

TEST(OsReleasePath, EnvironmentOverrides) {
    TempDir dir;
    WriteFile(dir / "os-release", "PRETTY_NAME=Pinned\n");
    {
        ScopedEnv env("VORNA_OS_RELEASE", (dir / "os-release").string());
        EXPECT_EQ(OsReleasePath(), dir / "os-release");
        EXPECT_EQ(ReadOsInfo().pretty_name, "Pinned");
    }
    ScopedEnv env("VORNA_OS_RELEASE", std::nullopt);
    auto path = OsReleasePath();
    // Without the override, one of the two standard locations is returned.
    EXPECT_TRUE(path == "/etc/os-release" || path == "/usr/lib/os-release") << path;
}

}  // namespace
}  // namespace vorna::platform
