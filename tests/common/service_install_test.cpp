/*
 * Tests ServiceInstaller, which installs or removes a program as a systemd service. It writes the
 * unit from ServiceUnitText into a unit folder or enables a packaged unit, drives systemctl
 * through ServiceManager, and stores the -server and -port words under the client registry key.
 * Progress goes to one stream and errors to another. The fixture replaces systemctl with
 * FakeSystemctl, which records every call and can be given the service's state and commands that
 * fail, and it points the store opener at a temporary file. Later tests check ParseInstallOptions
 * and the unit text, the last ones through systemd-analyze when it is installed.
 */
#include "common/service_install.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/fake_systemctl.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_support.hpp"

namespace vorna {
namespace {

using platform::Notice;
using platform::RegistryAccess;
using platform::RegistryStore;
using test::FakeSystemctl;
using test::ReadFile;
using test::TempDir;
using Calls = std::vector<std::string>;

// The installer prints this from the fixture's OsInfo: the system name, then "Linux" and the
// kernel release, then a space.
constexpr std::string_view kDescription = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-test ";
// Each run ends with exactly one of these two lines. Tests compare whole outputs, so any change in
// wording or order of the printed steps breaks them.
constexpr std::string_view kDone = "\r\nThe process has completed successfully.";
constexpr std::string_view kFailed = "\r\nThe process has failed.";
constexpr std::string_view kRegistryError =
    "Error reading program settings from the registry.\r\n\r\nThe program will now exit.";

// Joins the parts into one exact expected output.
std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (auto part : parts) {
        text += part;
    }
    return text;
}

class ServiceInstallTest : public ::testing::Test {
  protected:
    // The executable must exist because every installer is pointed at it. The unit folder is made
    // here, while the folder-failure test uses one that is never made.
    ServiceInstallTest()
        : fake_(dir_.Path()),
          manager_(Options(dir_ / "units")),
          version_(platform::OsInfo{6, 1, "6.1.0-test", "Debian GNU/Linux 12 (bookworm)"}) {
        std::filesystem::create_directory(dir_ / "units");
        test::WriteFile(dir_ / "vornaserver", "program\n");
    }

    // A zero stop_wait keeps stop polling from delaying the tests. The packaged folder is absent
    // unless a test creates it, so by default the unit is copied into unit_dir.
    platform::ServiceManager::Options Options(const std::filesystem::path& unit_dir) const {
        platform::ServiceManager::Options options;
        options.unit_dir = unit_dir;
        options.systemctl = fake_.Program().string();
        options.stop_wait = std::chrono::milliseconds(0);
        options.packaged_unit_dirs = {dir_ / "packaged"};
        return options;
    }

    // Each call builds a new installer over the fixture's manager, notifier and streams, so output
    // from several installers in one test piles up in out_ unless TakeOut clears it.
    ServiceInstaller Installer(ServiceProgram program = ServerServiceProgram()) {
        ServiceInstaller installer(std::move(program), manager_, version_, notifier_, out_, err_);
        installer.SetExecutablePath(dir_ / "vornaserver");
        installer.SetStoreOpener([this] { return RegistryStore::Open(dir_ / "store.db"); });
        return installer;
    }

    // Opens the store file separately from the installer, so it sees only what the installer
    // really wrote; with no client key the result is empty.
    std::optional<std::string> ClientValue(std::string_view name) {
        auto key = RegistryStore::Open(dir_ / "store.db")
                       ->OpenKey(platform::kClientKey, RegistryAccess::Read);
        return key ? key->Read(name) : std::nullopt;
    }

    std::filesystem::path ServerUnit() const { return dir_ / "units" / "vornaserver.service"; }
    // The line that says where the unit went.
    std::string UnitLine() const { return "\r\nUnit file: " + ServerUnit().string(); }
    // Returns the output so far and clears it, so the next step is checked on its own.
    std::string TakeOut() {
        std::string text = out_.str();
        out_.str("");
        return text;
    }

    TempDir dir_;
    FakeSystemctl fake_;
    platform::ServiceManager manager_;
    VersionDescription version_;
    test::RecordingNotifier notifier_;
    std::ostringstream out_, err_;
};

TEST_F(ServiceInstallTest, UninstallWhenNotInstalled) {
    // With no unit file, uninstalling only checks that systemctl runs and reports success.
    EXPECT_TRUE(Installer().UninstallService());
    EXPECT_EQ(out_.str(), Cat({"Initializing... ", kDone}));
    EXPECT_EQ(fake_.Calls(), Calls{"--version"});
    EXPECT_EQ(err_.str(), "");
}

TEST_F(ServiceInstallTest, UninstallStopsRunningServiceThenRemovesIt) {
    test::WriteFile(ServerUnit(), "old\n");
    fake_.SetState("active");
    EXPECT_TRUE(Installer().UninstallService());
    EXPECT_EQ(out_.str(), Cat({"Initializing... Preparing to uninstall service... ", kDone}));
    EXPECT_FALSE(std::filesystem::exists(ServerUnit()));
    // The service is stopped without blocking and queried again before it is disabled, and the
    // manager is reloaded once the unit file is gone.
    EXPECT_EQ(
        fake_.Calls(),
        (Calls{"--version", "is-active vornaserver.service", "stop --no-block vornaserver.service",
               "is-active vornaserver.service", "disable vornaserver.service", "daemon-reload"}));
}

TEST_F(ServiceInstallTest, UninstallLeavesServiceThatCannotBeStoppedOrQueried) {
    // A service that stays active and one whose state text is not understood both stop the
    // uninstall: it fails, the unit file stays and an error is written. err_ is not cleared
    // between passes, so only its non-emptiness is checked.
    for (const char* state : {"active", "gibberish"}) {
        test::WriteFile(ServerUnit(), "old\n");
        fake_.SetState(state);
        fake_.SetStopWorks(false);
        EXPECT_FALSE(Installer().UninstallService()) << state;
        EXPECT_EQ(TakeOut(), Cat({"Initializing... Preparing to uninstall service... ", kFailed}));
        EXPECT_TRUE(std::filesystem::exists(ServerUnit())) << state;
        EXPECT_NE(err_.str(), "") << state;
    }
}

TEST_F(ServiceInstallTest, InstallWithServerOnlyIsNotStarted) {
    // With -server but no -port, neither value is stored; the service is enabled but not started.
    EXPECT_TRUE(Installer().InstallService({"vornaserver", "-install", "-server", "alerts"}));
    EXPECT_EQ(out_.str(), Cat({"Initializing... ", kDescription, "Installing service...Success!",
                               UnitLine(), kDone}));
    EXPECT_EQ(ReadFile(ServerUnit()),
              ServiceUnitText(ServerServiceProgram(), dir_ / "vornaserver").value());
    EXPECT_EQ(fake_.Calls(),
              (Calls{"--version", "--version", "daemon-reload", "enable vornaserver.service"}));
    EXPECT_EQ(ClientValue(kServerNameValue), std::nullopt);
    EXPECT_EQ(ClientValue(kServerPortValue), std::nullopt);
    EXPECT_EQ(notifier_.Count(), 0u);
    EXPECT_EQ(err_.str(), "");
}

TEST_F(ServiceInstallTest, InstallWithServerAndPortStoresThemAndStarts) {
    // Option names match regardless of case. Once both values are stored the service is started,
    // and the start is the last systemctl call.
    EXPECT_TRUE(Installer().InstallService(
        {"vornaserver", "-install", "-SERVER", "alerts.example.org", "-Port", "50911"}));
    EXPECT_EQ(
        out_.str(),
        Cat({"Initializing... ", kDescription, "Installing service...Success!", UnitLine(),
             "\r\nServer address stored: alerts.example.org:50911\r\nService started.", kDone}));
    EXPECT_EQ(ClientValue(kServerNameValue), "alerts.example.org");
    EXPECT_EQ(ClientValue(kServerPortValue), "50911");
    // Stored without a terminator.
    auto key = RegistryStore::Open(dir_ / "store.db")->OpenKey(platform::kClientKey);
    ASSERT_TRUE(key);
    // A size of 5 is exactly "50911", so no terminator was added.
    EXPECT_EQ(key->QuerySize(kServerPortValue), 5u);
    EXPECT_EQ(fake_.Calls().back(), "start vornaserver.service");
}

TEST_F(ServiceInstallTest, InstallTwiceReplacesTheFirst) {
    ASSERT_TRUE(
        Installer().InstallService({"vornaserver", "-install", "-server", "a", "-port", "1"}));
    TakeOut();
    fake_.ClearCalls();

    // The second install first runs the full uninstall of the existing unit, then installs again.
    // With no -server this time nothing is started, and the values stored by the first install are
    // not checked here.
    EXPECT_TRUE(Installer().InstallService({"vornaserver", "-install"}));
    EXPECT_EQ(out_.str(),
              Cat({"Initializing... ", kDescription, "Preparing to uninstall service... ",
                   "Installing service...Success!", UnitLine(), kDone}));
    EXPECT_EQ(
        fake_.Calls(),
        (Calls{"--version", "is-active vornaserver.service", "stop --no-block vornaserver.service",
               "is-active vornaserver.service", "disable vornaserver.service", "daemon-reload",
               "--version", "daemon-reload", "enable vornaserver.service"}));
    EXPECT_TRUE(std::filesystem::exists(ServerUnit()));
}

TEST_F(ServiceInstallTest, RegistryFailureShowsNoticeAndDoesNotStart) {
    auto installer = Installer();
    // The throwing opener makes storing the address fail after the unit is already enabled. There
    // is one notice, and start is never called.
    installer.SetStoreOpener(
        []() -> std::shared_ptr<RegistryStore> { throw platform::RegistryError("no store"); });
    // Installed, but the server address asked for was not stored: a failure.
    EXPECT_FALSE(
        installer.InstallService({"vornaserver", "-install", "-server", "a", "-port", "1"}));
    ASSERT_EQ(notifier_.Count(), 1u);
    EXPECT_EQ(notifier_.All()[0].caption, "Tarvel Software");
    EXPECT_EQ(notifier_.All()[0].text, kRegistryError);
    EXPECT_EQ(notifier_.All()[0].icon, platform::NoticeIcon::Error);
    EXPECT_EQ(fake_.Calls().back(), "enable vornaserver.service");
    EXPECT_EQ(out_.str(), Cat({"Initializing... ", kDescription, "Installing service...Success!",
                               UnitLine(), kFailed}));
}

// Without a running service manager the unit and the settings are still written, and
// the output says what was done and what was not: never "completed" before "failed".
TEST_F(ServiceInstallTest, UnreachableManagerWritesWhatItCanAndSaysSo) {
    // A systemctl path that does not exist leaves the manager unreachable, while the unit folder
    // itself stays writable.
    platform::ServiceManager absent([&] {
        auto options = Options(dir_ / "units");
        options.systemctl = (dir_ / "no-such-systemctl").string();
        return options;
    }());
    ServiceInstaller installer(ServerServiceProgram(), absent, version_, notifier_, out_, err_);
    installer.SetExecutablePath(dir_ / "vornaserver");
    installer.SetStoreOpener([this] { return RegistryStore::Open(dir_ / "store.db"); });
    EXPECT_FALSE(
        installer.InstallService({"vornaserver", "-install", "-server", "a", "-port", "1"}));
    EXPECT_EQ(out_.str(), Cat({"Initializing... ", kDescription, "Installing service...Success!",
                               UnitLine(), "\r\nServer address stored: a:1", kFailed}));
    EXPECT_TRUE(std::filesystem::exists(ServerUnit()));
    EXPECT_EQ(ClientValue(kServerNameValue), "a");
    EXPECT_EQ(err_.str(),
              "vornaserver.service: the service manager (systemctl) cannot be run: the unit is "
              "not enabled\n");
    EXPECT_EQ(out_.str().find("completed"), std::string::npos);
}

TEST_F(ServiceInstallTest, UnitFolderFailureIsNotReportedAsSuccess) {
    // The unit folder was never created, so writing the unit fails: "Success!" and the unit line
    // are missing, yet the server address is still stored.
    platform::ServiceManager broken(Options(dir_ / "missing-folder"));
    ServiceInstaller installer(ServerServiceProgram(), broken, version_, notifier_, out_, err_);
    installer.SetExecutablePath(dir_ / "vornaserver");
    installer.SetStoreOpener([this] { return RegistryStore::Open(dir_ / "store.db"); });
    EXPECT_FALSE(
        installer.InstallService({"vornaserver", "-install", "-server", "a", "-port", "1"}));
    EXPECT_EQ(out_.str(), Cat({"Initializing... ", kDescription, "Installing service...",
                               "\r\nServer address stored: a:1", kFailed}));
    EXPECT_NE(err_.str().find("could not be installed"), std::string::npos) << err_.str();
    // The client values are kept all the same; nothing is started.
    EXPECT_EQ(ClientValue(kServerNameValue), "a");
    for (const auto& call : fake_.Calls()) {
        // rfind with position 0 tests whether a call starts with "start"; none may.
        EXPECT_NE(call.rfind("start", 0), 0u) << call;
    }
}

TEST_F(ServiceInstallTest, StartFailureIsReportedAsFailure) {
    // Only the start command fails; the unit written and enabled before it stays in place.
    fake_.FailCommands({"start"});
    EXPECT_FALSE(
        Installer().InstallService({"vornaserver", "-install", "-server", "a", "-port", "1"}));
    EXPECT_TRUE(out_.str().ends_with(Cat(
        {"Installing service...Success!", UnitLine(), "\r\nServer address stored: a:1", kFailed})))
        << out_.str();
    EXPECT_NE(err_.str().find("could not be started"), std::string::npos) << err_.str();
    EXPECT_TRUE(std::filesystem::exists(ServerUnit()));
}

// On a packaged system the package's unit is enabled as it is; an earlier copy in the
// unit folder, which would hide the package's later changes, is removed.
TEST_F(ServiceInstallTest, PackagedUnitIsEnabledNotCopied) {
    std::filesystem::create_directory(dir_ / "packaged");
    test::WriteFile(dir_ / "packaged" / "vornaserver.service", "packaged\n");
    test::WriteFile(ServerUnit(), "copy written by an earlier -install\n");
    // The earlier copy in the unit folder makes the installer run its uninstall steps first, which
    // remove that copy. The packaged file is read but left as it was.
    fake_.SetState("inactive");
    EXPECT_TRUE(
        Installer().InstallService({"vornaserver", "-install", "-server", "a", "-port", "15202"}));
    EXPECT_EQ(out_.str(),
              Cat({"Initializing... ", kDescription, "Preparing to uninstall service... ",
                   "Using the packaged unit ", (dir_ / "packaged" / "vornaserver.service").string(),
                   "...enabled.\r\nServer address stored: a:15202\r\nService started.", kDone}));
    EXPECT_FALSE(std::filesystem::exists(ServerUnit()));
    EXPECT_EQ(ReadFile(dir_ / "packaged" / "vornaserver.service"), "packaged\n");
    EXPECT_EQ(ClientValue(kServerPortValue), "15202");
    const Calls calls = fake_.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "enable vornaserver.service");
    EXPECT_EQ(calls.back(), "start vornaserver.service");
}

TEST_F(ServiceInstallTest, ClientProgramRunsItsHookFirst) {
    std::string seen_before;
    int runs = 0;
    // The hook sees out_ empty, so it runs before anything is printed, and it runs exactly once.
    auto installer = Installer(ClientServiceProgram([&] {
        seen_before = out_.str();
        ++runs;
    }));
    EXPECT_TRUE(installer.InstallService({"vorna", "-install"}));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen_before, "");
    std::string unit = ReadFile(dir_ / "units" / "vorna.service");
    EXPECT_NE(unit.find("\nDescription=VORNA emergency alert workstation agent\n"),
              std::string::npos);
    // The client's unit has its own description and no LimitNOFILE line.
    EXPECT_EQ(unit.find("LimitNOFILE"), std::string::npos);
    EXPECT_EQ(fake_.Calls().back(), "enable vorna.service");
}

TEST(ParseInstallOptions, Words) {
    struct Case {
        std::vector<std::string> words;
        std::optional<std::string> server, port;
    };
    // An option word needs one dash and any case, and its value is the next word whatever that is,
    // even "-port". A later repeat wins. An option with no word after it, or an empty value, gives
    // none. The words are scanned with or without "-install", and an empty list is accepted.
    const Case cases[] = {
        {{"vorna", "-install", "-server", "host", "-port", "50911"}, "host", "50911"},
        {{"vorna", "-install", "-PORT", "1", "-Server", "h"}, "h", "1"},
        {{"vorna", "-install", "-server"}, std::nullopt, std::nullopt},
        {{"vorna", "-install", "-server", "-port", "7"}, "-port", "7"},
        {{"vorna", "-server", "a", "-server", "b"}, "b", std::nullopt},
        {{"vorna", "-install", "-server", "", "-port", ""}, std::nullopt, std::nullopt},
        {{"vorna", "-install", "server", "h", "--port", "1"}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto options = ParseInstallOptions(c.words);
        EXPECT_EQ(options.server, c.server);
        EXPECT_EQ(options.port, c.port);
    }
}

// The units in packaging/ are what -install writes for the packaged paths.
TEST(ServiceUnitText, PackagedUnitsAreWhatInstallWrites) {
    const std::filesystem::path packaging = std::filesystem::path(VORNA_SOURCE_DIR) / "packaging";
    // The packaging files must equal the generated text byte for byte for the packaged program
    // paths.
    EXPECT_EQ(ServiceUnitText(ServerServiceProgram(), "/usr/sbin/vornaserver"),
              ReadFile(packaging / "vornaserver.service"));
    EXPECT_EQ(ServiceUnitText(ClientServiceProgram(), "/usr/bin/vorna"),
              ReadFile(packaging / "vorna.service"));
}

// When this file is absent, the tests using it are skipped rather than failed.
constexpr const char* kSystemdAnalyze = "/usr/bin/systemd-analyze";

struct UnitCase {
    ServiceProgram program;
    std::string program_name;
};

// Pairs each program with its built executable's name, which test::ProgramPath turns into a path.
std::vector<UnitCase> BothUnits() {
    return {{ServerServiceProgram(), "vornaserver"}, {ClientServiceProgram(), "vorna"}};
}

// The unit install writes for the built program, as a file systemd can be shown.
std::filesystem::path WriteUnit(const TempDir& dir, const UnitCase& unit) {
    const auto text = ServiceUnitText(unit.program, test::ProgramPath(unit.program_name));
    // EXPECT rather than ASSERT because the helper returns a path; on failure an empty unit is
    // written and the checks that follow fail on it.
    EXPECT_TRUE(text) << unit.program_name;
    const auto path = dir / unit.program.unit_name;
    test::WriteFile(path, text.value_or(""));
    return path;
}

// systemd reads every line of each unit: no unknown key, none in the wrong section, no
// value it cannot parse, a program it can start.
TEST(ServiceUnitText, SystemdTakesEveryLineOfEachUnit) {
    if (!std::filesystem::exists(kSystemdAnalyze)) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    TempDir dir;
    for (const auto& unit : BothUnits()) {
        const auto path = WriteUnit(dir, unit);
        // --man=no keeps verify from checking the manual pages the unit names. Any output at all,
        // even a warning with exit code 0, fails the test.
        const auto verified = test::Run(kSystemdAnalyze, {"verify", "--man=no", path.string()});
        EXPECT_EQ(verified.exit_code, 0) << verified.err;
        EXPECT_EQ(verified.out + verified.err, "") << unit.program_name;
        EXPECT_EQ(test::ReadFile(path).find("Windows"), std::string::npos);
    }
    // Room for more connections than one port range holds.
    EXPECT_GT(kServerOpenFileLimit, 65535u);
}

// What the sandbox systemd builds from each unit leaves the program: the server only
// what serving takes; the agent also what its display processes in the users' sessions
// need (X11 sockets in /tmp, sound devices, the environment and signals of other users'
// processes).
TEST(ServiceUnitText, SandboxLeavesEachProgramWhatItsWorkNeedsAndNoMore) {
    if (!std::filesystem::exists(kSystemdAnalyze)) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    struct Case {
        UnitCase unit;
        // The most exposure systemd may rate it at, in tenths: no more than the units
        // have today (systemd 252).
        const char* threshold;
        std::vector<std::pair<std::string, bool>> applied;
    };
    const Case cases[] = {
        {{ServerServiceProgram(), "vornaserver"},
         "22",
         {{"PrivateTmp=", true},
          {"PrivateDevices=", true},
          {"ProtectProc=", true},
          {"ProtectHome=", true},
          {"ProtectSystem=", true},
          {"CapabilityBoundingSet=~CAP_SYS_PTRACE", true},
          {"RestrictAddressFamilies=~AF_NETLINK", true},
          {"RestrictAddressFamilies=~AF_(INET|INET6)", false}}},
        {{ClientServiceProgram(), "vorna"},
         "34",
         {{"PrivateTmp=", false},
          {"PrivateDevices=", false},
          {"ProtectProc=", false},
          {"CapabilityBoundingSet=~CAP_SYS_PTRACE", false},
          {"CapabilityBoundingSet=~CAP_KILL", false},
          {"RestrictAddressFamilies=~AF_(INET|INET6)", false},
          {"RestrictAddressFamilies=~AF_PACKET", true},
          {"RestrictNamespaces=~user", true}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit.program_name);
        const auto path = WriteUnit(dir, c.unit);
        const auto rated =
            test::Run(kSystemdAnalyze, {"security", "--offline=yes", "--no-pager",
                                        std::string("--threshold=") + c.threshold, path.string()});
        EXPECT_EQ(rated.exit_code, 0) << rated.out << rated.err;
        const auto checks = test::Run(kSystemdAnalyze,
                                      {"security", "--offline=yes", "--json=short", path.string()});
        ASSERT_EQ(checks.exit_code, 0) << checks.err;
        for (const auto& [name, set] : c.applied) {
            // Builds the start of one check's object in the short JSON output, e.g.
            // {"set":true,"name":"PrivateTmp=". The match depends on "set" coming before "name" in
            // that output.
            const std::string entry =
                std::string("{\"set\":") + (set ? "true" : "false") + ",\"name\":\"" + name + "\"";
            EXPECT_NE(checks.out.find(entry), std::string::npos)
                << name << " should be " << (set ? "set" : "unset");
        }
    }
}

TEST(ServiceUnitText, ExecStartPathIsQuotedOrRefused) {
    struct Case {
        const char* path;
        std::optional<std::string> exec_start;
    };
    // A plain absolute path stands bare and one with a space is quoted. Inside quotes % and $ are
    // doubled, and a double quote or backslash gets a backslash in front. A relative path or one
    // with a line break gives no unit text at all.
    const Case cases[] = {
        {"/usr/local/bin/vorna", "/usr/local/bin/vorna"},
        {"/opt/my app/vorna", "\"/opt/my app/vorna\""},
        {"/opt/100%/v$HOME", "\"/opt/100%%/v$$HOME\""},
        {"/odd\"dir\\/v", "\"/odd\\\"dir\\\\/v\""},
        {"relative/vorna", std::nullopt},
        {"/line\nbreak", std::nullopt},
    };
    for (const auto& c : cases) {
        auto text = ServiceUnitText(ClientServiceProgram(), c.path);
        if (!c.exec_start) {
            EXPECT_FALSE(text) << c.path;
            continue;
        }
        ASSERT_TRUE(text) << c.path;
        // The search covers the whole line between line feeds, so the value must be exactly the
        // expected form with nothing before or after it.
        EXPECT_NE(text->find("\nExecStart=" + *c.exec_start + "\n"), std::string::npos) << *text;
    }
}

}  // namespace
}  // namespace vorna
