/*
 * Tests ServiceManager against a fake systemctl program placed in a temporary folder. Each test
 * has the manager install, start, stop, query or remove a unit, then checks the unit file in a
 * private unit folder and the exact commands the fake recorded. The fixture sets a zero stop wait,
 * so the fake's call log shows every invocation in order without delays.
 */
#include "platform/service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/fake_systemctl.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::platform {
namespace {

using test::FakeSystemctl;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using Calls = std::vector<std::string>;

constexpr const char* kUnit = "vorna-test.service";

// Members are built in declaration order, so dir_ exists before fake_ uses it, and manager_ reads
// Options() after both. The units folder is made afterwards, in the constructor body.
class ServiceManagerTest : public ::testing::Test {
  protected:
    ServiceManagerTest() : fake_(dir_.Path()), manager_(Options()) {
        std::filesystem::create_directory(dir_ / "units");
    }

    ServiceManager::Options Options() const {
        ServiceManager::Options options;
        options.unit_dir = dir_ / "units";
        options.systemctl = fake_.Program().string();
        // A zero wait keeps WaitWhileStopping to a single state query, as the call log in
        // StopDoesNotBlockAndWaitPolls shows.
        options.stop_wait = std::chrono::milliseconds(0);
        return options;
    }

    TempDir dir_;
    FakeSystemctl fake_;
    ServiceManager manager_;
};

TEST_F(ServiceManagerTest, Reachable) {
    EXPECT_TRUE(manager_.Reachable());
    // Reachable runs systemctl --version once and nothing else.
    EXPECT_EQ(fake_.Calls(), Calls{"--version"});

    fake_.FailCommands({"--version"});
    EXPECT_FALSE(manager_.Reachable());

    auto options = Options();
    options.systemctl = (dir_ / "no-such-program").string();
    // A program that does not exist makes the manager unreachable instead of throwing.
    EXPECT_FALSE(ServiceManager(options).Reachable());
}

TEST_F(ServiceManagerTest, ProgramPathWithSpacesIsOneArgument) {
    std::filesystem::create_directory(dir_ / "with space");
    FakeSystemctl spaced(dir_ / "with space");
    auto options = Options();
    options.systemctl = spaced.Program().string();
    // The path must reach the process as one argument; split at the space, it would name a program
    // that does not exist.
    EXPECT_TRUE(ServiceManager(options).Reachable());
    EXPECT_EQ(spaced.Calls(), Calls{"--version"});
}

TEST_F(ServiceManagerTest, InstallWritesUnitReloadsAndEnables) {
    EXPECT_FALSE(manager_.IsInstalled(kUnit));
    ASSERT_TRUE(manager_.Install(kUnit, "[Service]\nExecStart=/bin/true\n"));
    EXPECT_TRUE(manager_.IsInstalled(kUnit));
    EXPECT_EQ(ReadFile(dir_ / "units" / kUnit), "[Service]\nExecStart=/bin/true\n");
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "units" / kUnit).c_str(), &st), 0);
    // The written unit file is readable by all and writable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Install reloads systemd before enabling, so the new unit is known when enable runs.
    EXPECT_EQ(fake_.Calls(), (Calls{"daemon-reload", std::string("enable ") + kUnit}));

    // Replacing leaves only the new file, no temporary beside it.
    ASSERT_TRUE(manager_.Install(kUnit, "new\n"));
    EXPECT_EQ(ReadFile(dir_ / "units" / kUnit), "new\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "units"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ServiceManagerTest, InstallFailures) {
    fake_.FailCommands({"enable"});
    // A failing enable makes the whole Install fail.
    EXPECT_FALSE(manager_.Install(kUnit, "x\n"));

    auto options = Options();
    options.unit_dir = dir_ / "missing-folder";
    fake_.ClearCalls();
    EXPECT_FALSE(ServiceManager(options).Install(kUnit, "x\n"));
    // With the unit folder missing, Install fails before calling systemctl at all.
    EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(ServiceManagerTest, QueryStatusReadsIsActive) {
    struct Case {
        const char* word;
        std::optional<ServiceState> state;
    };
    const Case cases[] = {
        {"active", ServiceState::Running},
        {"reloading", ServiceState::Running},
        {"activating", ServiceState::StartPending},
        {"deactivating", ServiceState::StopPending},
        {"inactive", ServiceState::Stopped},
        {"failed", ServiceState::Stopped},
        {"gibberish", std::nullopt},
    };
    for (const auto& c : cases) {
        fake_.SetState(c.word);
        EXPECT_EQ(manager_.QueryStatus(kUnit), c.state) << c.word;
    }
    EXPECT_EQ(fake_.Calls().back(), std::string("is-active ") + kUnit);

    auto options = Options();
    options.systemctl = (dir_ / "no-such-program").string();
    EXPECT_EQ(ServiceManager(options).QueryStatus(kUnit), std::nullopt);
}

TEST_F(ServiceManagerTest, StopDoesNotBlockAndWaitPolls) {
    fake_.SetState("active");
    fake_.SetStopWorks(false);
    // Stop returns true at once, even though the fake keeps the unit active.
    EXPECT_TRUE(manager_.Stop(kUnit));
    EXPECT_EQ(manager_.WaitWhileStopping(kUnit), ServiceState::Running);
    // The no-block stop is followed by a single is-active check, since stop_wait is zero.
    EXPECT_EQ(fake_.Calls(),
              (Calls{std::string("stop --no-block ") + kUnit, std::string("is-active ") + kUnit}));

    fake_.SetStopWorks(true);
    EXPECT_TRUE(manager_.Stop(kUnit));
    EXPECT_EQ(manager_.WaitWhileStopping(kUnit), ServiceState::Stopped);
}

TEST_F(ServiceManagerTest, RemoveDisablesDeletesAndReloads) {
    ASSERT_TRUE(manager_.Install(kUnit, "x\n"));
    fake_.ClearCalls();
    EXPECT_TRUE(manager_.Remove(kUnit));
    EXPECT_FALSE(manager_.IsInstalled(kUnit));
    EXPECT_EQ(fake_.Calls(), (Calls{std::string("disable ") + kUnit, "daemon-reload"}));

    // A unit systemd refuses to disable is still removed.
    ASSERT_TRUE(manager_.Install(kUnit, "x\n"));
    fake_.FailCommands({"disable"});
    // Remove still succeeds when disable fails, as long as the unit file is gone.
    EXPECT_TRUE(manager_.Remove(kUnit));
    EXPECT_FALSE(manager_.IsInstalled(kUnit));
}

TEST_F(ServiceManagerTest, Start) {
    EXPECT_TRUE(manager_.Start(kUnit));
    EXPECT_EQ(fake_.Calls(), Calls{std::string("start ") + kUnit});
    fake_.FailCommands({"start"});
    EXPECT_FALSE(manager_.Start(kUnit));
}

TEST_F(ServiceManagerTest, UnsafeUnitNamesAreRefused) {
    for (const char* name : {"", "../escape.service", "a/b.service", ".hidden.service",
                             "two words.service", "semi;colon.service"}) {
        EXPECT_FALSE(IsValidUnitName(name)) << name;
        // Each refused name makes no systemctl call and writes no file.
        EXPECT_FALSE(manager_.Install(name, "x\n")) << name;
        EXPECT_FALSE(manager_.Start(name)) << name;
        EXPECT_FALSE(manager_.QueryStatus(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.service"));
    EXPECT_TRUE(fake_.Calls().empty());
    // Names with an @ are accepted.
    for (const char* name : {"vorna.service", "vornaserver.service", "a@b.service"}) {
        EXPECT_TRUE(IsValidUnitName(name)) << name;
    }
}

TEST(ServiceManagerOptions, DefaultsAndEnvironment) {
    {
        ScopedEnv dir("VORNA_UNIT_DIR", std::nullopt);
        ScopedEnv program("VORNA_SYSTEMCTL", std::nullopt);
        auto options = ServiceManager::DefaultOptions();
        EXPECT_EQ(options.unit_dir, "/etc/systemd/system");
        EXPECT_EQ(options.systemctl, "systemctl");
        EXPECT_EQ(options.stop_wait, std::chrono::milliseconds(3000));
    }
    ScopedEnv dir("VORNA_UNIT_DIR", "/tmp/units");
    ScopedEnv program("VORNA_SYSTEMCTL", "/tmp/fake-systemctl");
    // A default-constructed manager takes its folder and program from the environment variables
    // set above.
    ServiceManager manager;
    EXPECT_EQ(manager.Settings().unit_dir, "/tmp/units");
    EXPECT_EQ(manager.Settings().systemctl, "/tmp/fake-systemctl");
    // UnitPath joins the unit folder and the unit name.
    EXPECT_EQ(manager.UnitPath("vorna.service"), "/tmp/units/vorna.service");
    manager.SetStopWait(std::chrono::milliseconds(0));
    EXPECT_EQ(manager.Settings().stop_wait, std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace vorna::platform
