// `cmake --install` into a DESTDIR: every file lands where the build says, the units
// point at the installed programs, the programs run from there, and the units' sandbox
// rates within its figures by systemd-analyze.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "tests/support/child_process.hpp"
#include "tests/support/fake_systemctl.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Highest exposure systemd-analyze may give each unit (the figures stated in the man
// pages: the server needs at most 4.0; the agent leaves its display processes room).
constexpr double kServerExposure = 4.0;
// The exposure limit for vorna.service. EXPECT_LE lets a score equal to the limit pass.
constexpr double kAgentExposure = 3.4;

// Searches the PATH entries in order and returns the first executable it finds. An unset PATH
// falls back to /usr/bin:/bin, and empty entries are skipped instead of meaning the current
// directory.
std::optional<fs::path> FindOnPath(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) {
            return fs::path(dir) / name;
        }
    }
    return std::nullopt;
}

// The installed path of a file below DESTDIR.
fs::path Staged(const fs::path& destdir, const fs::path& installed) {
    // relative_path drops the root, so /usr/sbin/x becomes DESTDIR/usr/sbin/x. Joining an absolute
    // path with / would throw DESTDIR away.
    return destdir / installed.relative_path();
}

bool IsExecutable(const fs::path& path) {
    struct stat st {};
    // The file must be a regular file with all three execute bits set. stat follows symlinks, and
    // a missing file gives false.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// Returns the value of the first ExecStart line, or "" if there is none. The pattern needs a
// newline on both sides, so a line at the very start or end of the file without one is not
// matched.
std::string ExecStart(const std::string& unit) {
    std::smatch match;
    return std::regex_search(unit, match, std::regex("\nExecStart=([^\n]*)\n")) ? match[1].str()
                                                                                : std::string();
}

// One install shared by the tests of this file: it takes a second or two.
class InstallLayoutTest : public ::testing::Test {
  protected:
    // gtest runs this once before the first test. The result is kept rather than asserted, so each
    // test reports the failure through SetUp.
    static void SetUpTestSuite() {
        destdir_ = new TempDir();
        // DESTDIR stages the install below the temporary directory instead of the real system
        // paths.
        auto result = vorna::test::Run(VORNA_CMAKE_COMMAND, {"--install", BuildDir().string()}, {},
                                       {"DESTDIR=" + destdir_->Path().string()});
        // These heap objects live until TearDownTestSuite, which deletes the staged tree together
        // with the TempDir.
        install_output_ = new std::string(result.out + result.err);
        install_code_ = result.exit_code;
    }
    static void TearDownTestSuite() {
        delete destdir_;
        delete install_output_;
    }
    // Every test stops at once if the install failed, and prints the install's output.
    void SetUp() override { ASSERT_EQ(install_code_, 0) << *install_output_; }

    static fs::path Dest() { return destdir_->Path(); }
    // The install directories are fixed at build time. Sbin, Bin and Unit map them below DESTDIR.
    static fs::path Sbin(const std::string& name) {
        return Staged(Dest(), fs::path(VORNA_INSTALL_SBINDIR) / name);
    }
    static fs::path Bin(const std::string& name) {
        return Staged(Dest(), fs::path(VORNA_INSTALL_BINDIR) / name);
    }
    static fs::path Unit(const std::string& name) {
        return Staged(Dest(), fs::path(VORNA_INSTALL_UNITDIR) / name);
    }

    static TempDir* destdir_;
    static std::string* install_output_;
    static int install_code_;
};

TempDir* InstallLayoutTest::destdir_ = nullptr;
std::string* InstallLayoutTest::install_output_ = nullptr;
// Stays -1 unless SetUpTestSuite ran, so SetUp fails in that case.
int InstallLayoutTest::install_code_ = -1;

TEST_F(InstallLayoutTest, EveryFileIsWhereTheBuildSays) {
    const fs::path data = VORNA_INSTALL_DATADIR, man = VORNA_INSTALL_MANDIR;
    const fs::path etc = VORNA_INSTALL_SYSCONFDIR;
    const std::vector<fs::path> programs = {Sbin("vornaserver"), Sbin("vornareg"), Bin("vorna"),
                                            Bin("vornasender"), Bin("vornaconfig")};
    for (const auto& program : programs) {
        EXPECT_TRUE(IsExecutable(program)) << program;
    }
    const std::vector<fs::path> files = {
        Unit("vornaserver.service"),
        Unit("vorna.service"),
        Staged(Dest(), etc / "pam.d" / "vorna"),
        Staged(Dest(), man / "man8" / "vornaserver.8.gz"),
        Staged(Dest(), man / "man8" / "vorna.8.gz"),
        Staged(Dest(), man / "man8" / "vornareg.8.gz"),
        Staged(Dest(), man / "man1" / "vornasender.1.gz"),
        Staged(Dest(), man / "man1" / "vornaconfig.1.gz"),
        Staged(Dest(), data / "applications" / "vorna-console.desktop"),
        Staged(Dest(), data / "applications" / "vornaconfig.desktop"),
        Staged(Dest(), data / "icons" / "hicolor" / "scalable" / "apps" / "vorna.svg"),
        Staged(Dest(), data / "icons" / "hicolor" / "scalable" / "apps" / "vornaconfig.svg"),
    };
    for (const auto& file : files) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // Each of the four packages needs both documentation files.
    for (const char* package : {"vorna-server", "vorna-agent", "vorna-cli", "vorna-tools"}) {
        for (const char* doc : {"copyright", "changelog.Debian.gz"}) {
            EXPECT_TRUE(fs::is_regular_file(Staged(Dest(), data / "doc" / package / doc)))
                << package << "/" << doc;
        }
    }
    const std::string pam = ReadFile(Staged(Dest(), etc / "pam.d" / "vorna"));
    // Newlines on both sides keep an include on the first line, or one followed by other words,
    // from matching.
    EXPECT_NE(pam.find("\n@include common-auth\n"), std::string::npos) << pam;
    EXPECT_NE(pam.find("\n@include common-account\n"), std::string::npos) << pam;
    // Logons are checked, no session is opened.
    EXPECT_EQ(pam.find("\nsession"), std::string::npos) << pam;
    EXPECT_EQ(pam.find("common-session"), std::string::npos) << pam;
}

TEST_F(InstallLayoutTest, UnitsRunTheInstalledProgramsAndNameTheirManualPages) {
    const struct {
        const char* unit;
        fs::path program;
        const char* manual;
    } units[] = {
        {"vornaserver.service", fs::path(VORNA_INSTALL_SBINDIR) / "vornaserver",
         "man:vornaserver(8)"},
        {"vorna.service", fs::path(VORNA_INSTALL_BINDIR) / "vorna", "man:vorna(8)"},
    };
    for (const auto& u : units) {
        const std::string text = ReadFile(Unit(u.unit));
        EXPECT_EQ(ExecStart(text), u.program.string()) << text;
        EXPECT_TRUE(IsExecutable(Staged(Dest(), u.program))) << u.program;
        EXPECT_NE(text.find(std::string("\nDocumentation=") + u.manual + "\n"), std::string::npos);
        // Both units' programs have their page in section 8, named after the program file: for
        // example vorna becomes man8/vorna.8.gz.
        const fs::path page =
            Staged(Dest(), fs::path(VORNA_INSTALL_MANDIR) / "man8" /
                               (fs::path(u.program).filename().string() + ".8.gz"));
        EXPECT_TRUE(fs::is_regular_file(page)) << page;
    }
}

TEST_F(InstallLayoutTest, InstalledProgramsRunFromThere) {
    for (const auto& program : {Sbin("vornaserver"), Sbin("vornareg"), Bin("vorna"),
                                Bin("vornasender"), Bin("vornaconfig")}) {
        auto result =
            vorna::test::Run(program, {"--version"}, {}, {"DISPLAY=", "QT_QPA_PLATFORM="});
        EXPECT_EQ(result.exit_code, 0) << program << result.err;
        EXPECT_NE(result.out.find(VORNA_VERSION), std::string::npos) << program << result.out;
    }

    // The installed vornareg edits a store, and the installed server serves from it.
    TempDir work;
    const std::string store = "VORNA_STORE=" + (work / "store.db").string();
    // vornareg writes port 0 into a fresh store. The test does not fix a port and reads the real
    // one back from the server's output.
    auto added = vorna::test::Run(
        Sbin("vornareg"), {"add", "Software\\Tarvel Software\\VORNA\\Server", "Server Port", "0"},
        {}, {store});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    // INVOCATION_ID and NOTIFY_SOCKET are set empty, so the child cannot pick them up from the
    // test's own environment.
    ChildProcess server(Sbin("vornaserver"), {"-beep"}, work / "server-output.txt",
                        {store, "VORNA_EVENTLOG=" + (work / "events.log").string(),
                         "INVOCATION_ID=", "NOTIFY_SOCKET="});
    ASSERT_TRUE(server.WaitForOutput("Serving in the foreground on port", 10s)) << server.Output();
    std::smatch match;
    const std::string output = server.Output();
    ASSERT_TRUE(std::regex_search(output, match, std::regex("foreground on port ([0-9]+)")));
    {
        // This scope closes the peer before SIGTERM is sent.
        TestPeer peer(static_cast<std::uint16_t>(std::stoi(match[1])));
        peer.Send("yiky yhgnpk");
        EXPECT_EQ(peer.ReceiveExactly(8, 5s), "Welcome!");
    }
    server.Signal(SIGTERM);
    // The server must exit with code 0 within ten seconds of SIGTERM.
    EXPECT_EQ(server.Wait(10s), 0);

    // -install from there names the installed program in the unit it writes.
    FakeSystemctl systemctl(work.Path());
    fs::create_directory(work / "units");
    auto installed = vorna::test::Run(Sbin("vornaserver"), {"-install"}, {},
                                      {store, "VORNA_EVENTLOG=" + (work / "events.log").string(),
                                       "VORNA_UNIT_DIR=" + (work / "units").string(),
                                       "VORNA_SYSTEMCTL=" + systemctl.Program().string()});
    EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    // The unit must name the canonical path, with symlinks and relative parts resolved.
    EXPECT_EQ(ExecStart(ReadFile(work / "units" / "vornaserver.service")),
              fs::canonical(Sbin("vornaserver")).string());
}

// groff warns where the page source produced bad roff (a stray backslash escape).
TEST_F(InstallLayoutTest, ManualPagesFormatWithoutWarnings) {
    auto man = FindOnPath("man");
    ASSERT_TRUE(man) << "man is missing (scripts/deps installs man-db)";
    for (const char* page : {"man8/vornaserver.8.gz", "man8/vorna.8.gz", "man8/vornareg.8.gz",
                             "man1/vornasender.1.gz", "man1/vornaconfig.1.gz"}) {
        // -l formats the staged file directly. --warnings sends groff warnings to stderr, which
        // must stay empty. A fixed width and cat as pager make the output the same every run.
        auto result =
            vorna::test::Run(*man,
                             {"--warnings", "-E", "UTF-8", "-l",
                              Staged(Dest(), fs::path(VORNA_INSTALL_MANDIR) / page).string()},
                             {}, {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
        EXPECT_EQ(result.exit_code, 0) << page << result.err;
        EXPECT_EQ(result.err, "") << page;
        // Checks that the page formatted as far as its SEE ALSO section.
        EXPECT_NE(result.out.find("SEE ALSO"), std::string::npos) << page;
    }
}

TEST_F(InstallLayoutTest, SandboxExposureIsWithinItsFigures) {
    auto analyze = FindOnPath("systemd-analyze");
    ASSERT_TRUE(analyze) << "systemd-analyze is missing (scripts/deps installs systemd)";
    const struct {
        const char* unit;
        double most;
    } units[] = {{"vornaserver.service", kServerExposure}, {"vorna.service", kAgentExposure}};
    for (const auto& u : units) {
        auto result =
            vorna::test::Run(*analyze, {"security", "--offline=true", "--no-pager", Unit(u.unit)});
        std::smatch match;
        ASSERT_TRUE(std::regex_search(result.out, match,
                                      std::regex("Overall exposure level for [^:]+: ([0-9.]+)")))
            << result.out << result.err;
        // stod reads the captured score, for example "3.2" becomes 3.2.
        const double exposure = std::stod(match[1]);
        // Records each score in the test report, whether or not it passes.
        RecordProperty(std::string(u.unit) + "_exposure", match[1].str());
        EXPECT_LE(exposure, u.most) << u.unit << "\n" << result.out;
    }
}

}  // namespace
}  // namespace vorna::test
