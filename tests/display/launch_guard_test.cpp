// The launch guards: a display process shows something only when the agent started it.
#include "client/display/launch_guard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/screen_awake.hpp"
#include "tests/display/display_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/screenshot.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/test_support.hpp"

extern char** environ;

namespace vorna::display {
namespace {

// Builds the baseline facts that JudgesTheFacts expects to be admitted for the console role. A
// proof is present with role console, and its creator is the direct parent (both pid 4242). The
// creator runs as uid 0 while this process runs as uid 1000. Each table case starts from a fresh
// copy of this value and changes one or two fields.
platform::LaunchFacts AgentFacts() {
    platform::LaunchFacts facts;
    facts.proof_present = true;
    facts.role = "console";
    facts.creator_pid = 4242;
    facts.parent_pid = 4242;
    facts.creator_uid = 0;
    facts.own_uid = 1000;
    facts.own_exe = "/usr/bin/vorna";
    return facts;  // parent_exe unreadable: a root agent seen from a user's process
}

// Table test of JudgeLaunch alone, with no descriptors or processes. The cases expect admission
// only with a proof, a proof role equal to the role asked, and a creator that is the parent and
// not pid 1. The creator must also be root, or have the process's own uid together with a readable
// parent executable equal to own_exe.
TEST(LaunchGuardTest, JudgesTheFacts) {
    struct Case {
        const char* what;
        void (*change)(platform::LaunchFacts&);
        std::string_view role;
        bool admitted;
    };
    const Case cases[] = {
        {"root agent, console role", [](platform::LaunchFacts&) {}, kConsoleLaunchRole, true},
        {"proof for the other role", [](platform::LaunchFacts&) {}, kRemoteLaunchRole, false},
        {"remote role", [](platform::LaunchFacts& f) { f.role = "remote"; }, kRemoteLaunchRole,
         true},
        {"no proof", [](platform::LaunchFacts& f) { f.proof_present = false; }, kConsoleLaunchRole,
         false},
        {"proof made by someone else than the parent",
         [](platform::LaunchFacts& f) { f.creator_pid = 777; }, kConsoleLaunchRole, false},
        {"orphan adopted by init",
         [](platform::LaunchFacts& f) { f.parent_pid = f.creator_pid = 1; }, kConsoleLaunchRole,
         false},
        {"user-made proof, parent another program",
         [](platform::LaunchFacts& f) {
             f.creator_uid = 1000;
             f.parent_exe = "/usr/bin/python3";
         },
         kConsoleLaunchRole, false},
        {"user-made proof, parent unreadable",
         [](platform::LaunchFacts& f) { f.creator_uid = 1000; }, kConsoleLaunchRole, false},
        {"agent run by the same user, same program",
         [](platform::LaunchFacts& f) {
             f.creator_uid = 1000;
             f.parent_exe = "/usr/bin/vorna";
         },
         kConsoleLaunchRole, true},
    };
    // A fresh copy per case keeps one case's change from leaking into the next, and streaming the
    // label makes a failure name its case.
    for (const auto& c : cases) {
        auto facts = AgentFacts();
        c.change(facts);
        EXPECT_EQ(JudgeLaunch(facts, c.role).admitted, c.admitted) << c.what;
    }
}

// Round trip through a real proof made in this process for the console role. Its child descriptor
// number is placed in the launch-proof variable, and ReadLaunchFacts is expected to report this
// process as the creator by both pid and uid.
TEST(LaunchGuardTest, ProofIsReadOnceAndNamesItsMaker) {
    platform::LaunchProof proof("console");
    test::ScopedEnv env(platform::kLaunchProofVariable, std::to_string(proof.ChildDescriptor()));
    const auto facts = platform::ReadLaunchFacts();
    EXPECT_TRUE(facts.proof_present) << facts.note;
    EXPECT_EQ(facts.role, "console");
    EXPECT_EQ(facts.creator_pid, ::getpid());
    EXPECT_EQ(facts.creator_uid, ::getuid());
    // A successful read is expected to remove the variable from this process's environment.
    EXPECT_EQ(std::getenv(platform::kLaunchProofVariable), nullptr);
    // The descriptor is consumed: a second look finds nothing.
    ::setenv(platform::kLaunchProofVariable, std::to_string(proof.ChildDescriptor()).c_str(), 1);
    EXPECT_FALSE(platform::ReadLaunchFacts().proof_present);
}

// Every value must be refused: empty, non-numeric, digits followed by letters, a negative number,
// and descriptor numbers such as 2 and 99999 that hold no launch proof.
TEST(LaunchGuardTest, ForgedVariablesAreRefused) {
    for (const char* value : {"", "abc", "2", "-5", "99999", "7x"}) {
        test::ScopedEnv env(platform::kLaunchProofVariable, std::string(value));
        EXPECT_FALSE(platform::ReadLaunchFacts().proof_present) << value;
    }
}

// The real program: by hand it shows nothing; started the way the agent starts it, it
// shows the alert and logs its events.
class DisplayProgramTest : public ::testing::Test {
  protected:
    // The event log goes inside the temp dir, DISPLAY points at the test X server, and Qt is
    // forced onto its xcb platform.
    std::vector<std::string> Env() const {
        return {"VORNA_EVENTLOG=" + log_.string(), "DISPLAY=" + test::XDisplay(),
                "QT_QPA_PLATFORM=xcb"};
    }
    // Returns "" when the program never created the log, so a run that logged nothing compares
    // equal to an empty string.
    std::string Log() const {
        return std::filesystem::exists(log_) ? test::ReadFile(log_) : std::string();
    }
    test::TempDir dir_;
    // Built from dir_, so dir_ must stay declared above it: members are initialised in declaration
    // order.
    std::filesystem::path log_ = dir_ / "events.log";
};

// Without a proof in its environment, vorna run with the console option exits 1, says "nothing is
// shown" and writes no event log. Run with the remote option, it exits 1 as well.
TEST_F(DisplayProgramTest, StartedByHandShowsNothing) {
    const auto text = test::BroadcastText("Fire drill", 5, 5, 30);
    const auto result =
        test::Run(test::ProgramPath("vorna"), {"-displayalertnow", text}, "", Env());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("nothing is shown"), std::string::npos) << result.out;
    EXPECT_EQ(Log(), "");
    const auto remote =
        test::Run(test::ProgramPath("vorna"), {"-DisplayAlertNowWTS", text}, "", Env());
    EXPECT_EQ(remote.exit_code, 1);
}

// Starts vorna the way the agent does: a proof made here, the parent, handed down.
// The first of `args` is the option; the second, when there, the text sent over the
// launch channel. `report` receives the agent's end of the channel when given.
test::Subprocess StartLikeTheAgent(std::vector<std::string> args,
                                   const std::vector<std::string>& env, std::string_view role,
                                   int* report = nullptr,
                                   const std::filesystem::path& output = {}) {
    // Only the option stays on the command line; the alert text travels through the proof's launch
    // channel. With {"-displayalertnow", text}, text is taken from args[1] and args shrinks to
    // {"-displayalertnow"}. With one element the text is empty, and min keeps an empty vector
    // empty.
    const std::string text = args.size() > 1 ? args[1] : std::string();
    args.resize(std::min<std::size_t>(args.size(), 1));
    platform::LaunchProof proof(role, text);
    test::SpawnOptions options;
    options.env = env;
    // The child finds the proof through this entry together with the descriptor in keep_fds, which
    // is kept open into the child.
    options.env.push_back(proof.EnvironmentEntry());
    options.keep_fds = {proof.ChildDescriptor()};
    // With an output path, stdout goes to that file and stderr is joined to it; without one, both
    // stay on the test's own streams.
    options.out = output.empty() ? test::Stream::kInherit : test::Stream::kFile;
    options.out_file = output;
    options.err = output.empty() ? test::Stream::kInherit : test::Stream::kToOut;
    test::Subprocess display(test::ProgramPath("vorna"), args, options);
    // Called only after the child has been spawned with the proof's descriptor in keep_fds.
    proof.Close();
    // When report is given, the caller owns the agent's end of the channel; ReadReport closes it.
    if (report != nullptr) {
        *report = proof.TakeAgentDescriptor();
    }
    return display;
}

// The display process's report line (without its line end), or "" at its end.
std::string ReadReport(int fd) {
    // Reads one byte at a time up to the first newline, so nothing past the report line is
    // consumed. End of stream or a read error ends the line early, giving "" when nothing was
    // written. The descriptor is closed afterwards, so each report fd can be read once.
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(fd);
    return line;
}

// Starts vorna like the agent with no report channel and returns its exit status after waiting for
// it.
int LaunchLikeTheAgent(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       std::string_view role) {
    return StartLikeTheAgent(args, env, role).Wait();
}

TEST_F(DisplayProgramTest, StartedByTheAgentShowsAndLogs) {
    // A one-second alert: the real program counts down on the real clock.
    const auto text = test::BroadcastText("Fire drill", 911, 7, 1);
    int report = -1;
    auto display =
        StartLikeTheAgent({"-displayalertnow", text}, Env(), kConsoleLaunchRole, &report);
    // Blocks until the display process writes its line or its end of the channel closes.
    EXPECT_EQ(ReadReport(report), "SHOWN");
    EXPECT_EQ(display.Wait(), 0);
    const auto log = Log();
    // Event 12 with the alert text records the receipt; event 15 records the auto-dismiss once the
    // one-second timer runs out.
    EXPECT_NE(log.find("\t12\tA VORNA Broadcast has been received."), std::string::npos) << log;
    EXPECT_NE(log.find("Fire drill"), std::string::npos);
    EXPECT_NE(log.find("\t15\tThe VORNA Broadcast has been dismissed by the AutoDismiss timer."),
              std::string::npos)
        << log;
}

// The remote role with a balloon text, then a silent test through the console role. Both exit 0
// and leave their own event numbers in the shared log: 12 for the balloon, 13 for the silent test.
TEST_F(DisplayProgramTest, BalloonAndSilentTestFromTheAgent) {
    // A one-second balloon, shown in its own corner window (no tray on Xvfb).
    auto balloon =
        StartLikeTheAgent({"-displayalertnowWTS", test::BalloonText("Campus", "Gate 4 closed", 1)},
                          Env(), kRemoteLaunchRole);
    EXPECT_EQ(balloon.Wait(), 0);
    EXPECT_NE(Log().find("\t12\t"), std::string::npos) << Log();
    // Written as a raw request holding only a message id inside the test element.
    const auto silent =
        "<VORNA><VORNA TEST><MessageID>20261212101010-0003</MessageID>"
        "</VORNA TEST></VORNA>";
    EXPECT_EQ(LaunchLikeTheAgent({"-displayalertnow", silent}, Env(), kConsoleLaunchRole), 0);
    EXPECT_NE(Log().find("\t13\tA VORNA Silent Test has been received."), std::string::npos);
}

TEST_F(DisplayProgramTest, EndedByTheAgentGivesTheScreenBack) {
    // A clear command ends display processes with SIGTERM: the screen saver must come
    // back on, not stay off for good.
    auto before = platform::ReadX11ScreenSaverState(test::XDisplay());
    ASSERT_TRUE(before);
    // A timeout of 900 makes the saved state distinguishable from the timeout 0 that the display
    // process sets while it keeps the screen awake.
    before->timeout = 900;
    ASSERT_TRUE(platform::WriteX11ScreenSaverState(test::XDisplay(), *before));
    const auto text = test::BroadcastText("Until cleared", 5, 5, 300);
    auto display = StartLikeTheAgent({"-displayalertnow", text}, Env(), kConsoleLaunchRole);
    // Another process's effect on the X server.
    const bool up = test::Eventually([] {
        const auto now = platform::ReadX11ScreenSaverState(test::XDisplay());
        return now && now->timeout == 0;
    });
    ASSERT_TRUE(up) << "the window never kept the screen awake";
    // After SIGTERM the process must still exit 0 and the saved state must come back exactly. The
    // log must hold the receipt (12) but neither event 14 nor the auto-dismiss event 15.
    display.Signal(SIGTERM);
    EXPECT_EQ(display.Wait(), 0);
    EXPECT_EQ(platform::ReadX11ScreenSaverState(test::XDisplay()), before);
    const auto log = Log();
    EXPECT_NE(log.find("\t12\t"), std::string::npos);
    EXPECT_EQ(log.find("\t14\t"), std::string::npos);
    EXPECT_EQ(log.find("\t15\t"), std::string::npos);
}

TEST_F(DisplayProgramTest, ADisplayThatCannotBeOpenedIsReportedNotShown) {
    // No X server behind the display, and one whose text holds a NUL byte: the agent
    // hears why, and nothing claims to be on screen.
    using namespace std::string_literals;
    auto env = Env();
    // Index 1 is the DISPLAY entry in the order Env builds it; :97 is expected to have no X
    // server.
    env[1] = "DISPLAY=:97";
    int report = -1;
    auto display =
        StartLikeTheAgent({"-displayalertnow", test::BroadcastText("Fire\0drill"s, 5, 5, 30)}, env,
                          kConsoleLaunchRole, &report);
    const auto line = ReadReport(report);
    // The failure line starts with FAILED and names the display that could not be opened, and the
    // process exits 1.
    EXPECT_TRUE(line.starts_with("FAILED ")) << line;
    EXPECT_NE(line.find(":97"), std::string::npos) << line;
    EXPECT_EQ(display.Wait(), 1);
}

// Viewable top-level windows on one X screen of the test display.
std::size_t ViewableWindows(const std::string& screen) {
    // Lists the root's children with xwininfo, then queries each child by its id.
    const auto tree = test::Run("/usr/bin/xwininfo", {"-display", screen, "-root", "-children"});
    std::size_t viewable = 0;
    std::istringstream lines(tree.out);
    for (std::string line; std::getline(lines, line);) {
        // Child lines: indented, the window id first.
        const auto at = line.find_first_not_of(' ');
        // Skips unindented lines, blank or all-space lines, and lines whose first word does not
        // begin with 0x.
        if (at == 0 || at == std::string::npos || line.compare(at, 2, "0x") != 0) {
            continue;
        }
        // The id runs from the first non-space to the next space: for the line "     0x1a00003
        // "vorna": (...)" it is 0x1a00003.
        const std::string id = line.substr(at, line.find(' ', at) - at);
        const auto info = test::Run("/usr/bin/xwininfo", {"-display", screen, "-id", id});
        // A window counts only when mapped and viewable and not one pixel wide. The trailing space
        // in "Width: 1 " keeps widths like 10 or 1024 from matching.
        if (info.out.find("Map State: IsViewable") != std::string::npos &&
            info.out.find("Width: 1 ") == std::string::npos) {
            ++viewable;
        }
    }
    return viewable;
}

// Reading SHOWN first makes the checks wait for the display process. Each head, .0 and .1, must
// then have at least one viewable window and a screenshot taken with import. After SIGTERM, no
// viewable window may remain on either head.
TEST_F(DisplayProgramTest, EveryMonitorShowsTheAlert) {
    // The test display has two heads (1024x768 and 800x600): the alert covers both, the
    // primary with its Dismiss button, the other as its mirror; a picture of each.
    int report = -1;
    auto display =
        StartLikeTheAgent({"-displayalertnow", test::BroadcastText("Tornado warning: go to the "
                                                                   "basement now.",
                                                                   5, 7, 300)},
                          Env(), kConsoleLaunchRole, &report);
    ASSERT_EQ(ReadReport(report), "SHOWN");
    const std::string base = test::XDisplay();
    for (const auto& [head, name] :
         {std::pair{".0", "monitor_primary"}, {".1", "monitor_second"}}) {
        EXPECT_GE(ViewableWindows(base + head), 1u) << "nothing on " << base + head;
        const auto shot =
            test::Run("/usr/bin/import", {"-display", base + head, "-window", "root",
                                          test::ScreenshotPath("display", name).string()});
        EXPECT_EQ(shot.exit_code, 0) << shot.err;
    }
    display.Signal(SIGTERM);
    EXPECT_EQ(display.Wait(), 0);
    EXPECT_EQ(ViewableWindows(base + ".0") + ViewableWindows(base + ".1"), 0u);
}

// A headless Wayland compositor (weston) with a runtime folder of its own.
class Weston {
  public:
    // Makes the runtime directory owner-only, as the XDG runtime directory must be mode 0700. It
    // then starts weston on its headless backend and waits for its socket. If the executable
    // cannot be started, the constructor returns with no process and Ready stays false.
    explicit Weston(const std::filesystem::path& runtime) : runtime_(runtime) {
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        test::SpawnOptions options;
        options.env = {"XDG_RUNTIME_DIR=" + runtime_.string()};
        options.in = test::Stream::kInherit;
        options.out = test::Stream::kNull;
        options.err = test::Stream::kNull;
        try {
            process_ = std::make_unique<test::Subprocess>(
                "weston",
                std::vector<std::string>{"--backend=headless-backend.so", "--use-pixman",
                                         "--socket=vorna-test", "--width=1024", "--height=768",
                                         "--no-config"},
                options);
        } catch (const std::runtime_error&) {
            return;  // not installed: never ready
        }
        // The result is not checked here; callers test Ready themselves and skip when the socket
        // never appeared.
        test::Eventually([this] { return Ready(); });  // weston creates its socket
    }
    bool Ready() const { return std::filesystem::exists(runtime_ / "vorna-test"); }
    // Points Qt at the test compositor by socket name and runtime dir, and empties DISPLAY so the
    // program cannot reach an X server.
    std::vector<std::string> Env(const std::filesystem::path& log) const {
        return {"VORNA_EVENTLOG=" + log.string(), "WAYLAND_DISPLAY=vorna-test",
                "XDG_RUNTIME_DIR=" + runtime_.string(), "QT_QPA_PLATFORM=wayland", "DISPLAY="};
    }

  private:
    std::filesystem::path runtime_;
    // Null when weston could not be started.
    std::unique_ptr<test::Subprocess> process_;
};

// The program's output goes to a file so its "Alert window on screen" line can be checked. The
// window must match the 1024x768 output weston was given, and the two-second timer must end with
// event 15.
TEST_F(DisplayProgramTest, UnderWaylandTheWindowFillsTheOutputAndCountsDown) {
    Weston weston(dir_ / "runtime");
    if (!weston.Ready()) {
        GTEST_SKIP() << "weston's headless backend does not start here";
    }
    int report = -1;
    const auto output = dir_ / "display-output.txt";
    auto env = weston.Env(log_);
    auto display =
        StartLikeTheAgent({"-displayalertnow", test::BroadcastText("Wayland drill", 5, 7, 2)}, env,
                          kConsoleLaunchRole, &report, output);
    EXPECT_EQ(ReadReport(report), "SHOWN") << test::ReadFile(output);
    EXPECT_EQ(display.Wait(), 0) << test::ReadFile(output);
    const auto said = test::ReadFile(output);
    EXPECT_NE(said.find("Alert window on screen: 1024x768"), std::string::npos) << said;
    EXPECT_NE(Log().find("\t15\t"), std::string::npos) << Log();
}

TEST_F(DisplayProgramTest, ProofForTheOtherRoleIsRefused) {
    const auto text = test::BroadcastText("Fire drill", 5, 5, 1);
    // A proof made for the console role must not admit the remote option: exit 1 and an empty log.
    EXPECT_EQ(LaunchLikeTheAgent({"-displayalertnowWTS", text}, Env(), kConsoleLaunchRole), 1);
    EXPECT_EQ(Log(), "");
}

// Needs root so the first child can change its uid and gid.
TEST_F(DisplayProgramTest, ProofMadeByAnotherUsersProgramIsRefused) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // A user's program makes its own socket pair and starts vorna from a child: the
    // proof's maker is the parent, but it is neither root nor vorna.
    const auto text = test::BroadcastText("Fire drill", 5, 5, 1);
    const std::string program = test::ProgramPath("vorna").string();
    // The variable names descriptor 50, where the first child will dup its end of the socket pair.
    std::string fd_entry = std::string(platform::kLaunchProofVariable) + "=50";
    // argv, envp and the proof text are all built before fork, so after fork the children make
    // only plain system calls and no allocations.
    auto env_store = test::MergeEnvironment(Env());
    env_store.push_back(fd_entry);
    std::vector<char*> envp;
    for (auto& e : env_store) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string option = "-displayalertnow";
    std::string text_arg = text;
    std::string program_arg = program;
    char* argv[] = {program_arg.data(), option.data(), text_arg.data(), nullptr};
    const char proof[] = "VORNA-LAUNCH console\n";

    // The first child drops to gid and uid 65534. setgid comes first, since after setuid the
    // process could no longer change its group. It then writes the console proof line into one end
    // of a socket pair and dups the other end to 50.
    const pid_t user = ::fork();
    if (user == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(126);
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0 ||
            ::write(fds[0], proof, sizeof proof - 1) != sizeof proof - 1 ||
            ::dup2(fds[1], 50) != 50) {
            ::_exit(125);
        }
        // A grandchild execs vorna, so the proof's maker is exactly vorna's parent and the parent
        // check holds. Refusal must come from the maker being neither root nor vorna.
        const pid_t display = ::fork();
        if (display == 0) {
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        // Passes vorna's exit code up. Codes 124 to 127 mark a signal death, a failed setup, a
        // failed privilege drop and a failed exec.
        int status = 0;
        ::waitpid(display, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
    int status = 0;
    ::waitpid(user, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Expects 1, vorna's refusal code, rather than one of the setup codes, and no event logged.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace vorna::display
