// Display processes in user sessions, with a stand-in display program: the session's
// display variables, the launch as the session's user with its proof, one
// acknowledgement however many sessions show an alert, launches only for alerts, clears
// that reach every process (however many alerts came) and leave no zombie, and launch
// failures that are logged and not acknowledged.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

#include "client/agent/alert_handler.hpp"
#include "client/agent/session_presenter.hpp"
#include "platform/session_process.hpp"
#include "platform/sessions.hpp"
#include "protocol/message_forms.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_sessions.hpp"
#include "tests/support/subprocess.hpp"
#include "tests/support/test_support.hpp"

// Tests how display variables are taken from a process environment and how SessionPresenter, fed
// through AlertHandler, starts VORNA_DISPLAY_STUB in each session of a FakeSessions list. The
// fixture records every message the handler sends in sent_ under sent_mutex_. It reads back the
// pid-named report files the display program writes into out_, and reads the event log written to
// log_. Checks cover acknowledgements, the presenter's Table and Scheduler backlog, logged
// warnings and zombie children. Every test of the fixture is skipped unless it runs as root.
extern char** environ;

namespace vorna::client {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::Eventually;

// The uid given to every fixture session; the launch tests expect this uid and gid in the report,
// together with USER=nobody.
constexpr unsigned kNobody = 65534;

TEST(DisplayEnvironmentTest, PicksTheDisplayVariablesOfABlock) {
    using namespace std::string_literals;
    struct Case {
        std::string block;
        std::vector<std::string> expected;
    };
    // The s suffix keeps each literal's full length, so the embedded NULs stay in the block. Only
    // the display variables make it into the results; PATH and HOME are dropped.
    const Case cases[] = {
        {""s, {}},
        {"PATH=/bin\0DISPLAY=:3\0HOME=/root\0"s, {"DISPLAY=:3"}},
        {"XAUTHORITY=/run/x\0WAYLAND_DISPLAY=wayland-0\0XDG_RUNTIME_DIR=/run/user/5\0"
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/5/bus\0"s,
         {"XAUTHORITY=/run/x", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run/user/5",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/5/bus"}},
        // The first of two wins, as for getenv; names are exact; no NUL at the end.
        {"DISPLAY=:1\0DISPLAY=:2\0DISPLAYX=:9\0display=:8\0DISPLAY\0=:5\0DISPLAY=:4"s,
         {"DISPLAY=:1"}},
        {"XDG_RUNTIME_DIR=/run/user/1"s, {"XDG_RUNTIME_DIR=/run/user/1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DisplayEnvironmentOf(c.block), c.expected) << c.block;
    }
}

TEST(DisplayEnvironmentTest, ReadsTheEnvironmentOfARunningProcess) {
    std::string program = "/bin/sleep", seconds = "30";
    std::vector<std::string> env = {"FOO=bar", "DISPLAY=:7", "XAUTHORITY=/tmp/xa"};
    char* argv[] = {program.data(), seconds.data(), nullptr};
    char* envp[] = {env[0].data(), env[1].data(), env[2].data(), nullptr};
    pid_t pid = -1;
    // envp replaces the whole environment, so FOO is the only variable the reader has to leave
    // out.
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp), 0);
    // The kernel lets posix_spawn return before the new program's environment is in place.
    std::vector<std::string> found;
    // Polls every 2 ms for up to 10 s until the read finds something.
    Eventually(
        [&] {
            found = platform::ReadDisplayEnvironment(pid);
            return !found.empty();
        },
        10s, 2ms);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The order of the process's own block is kept, and FOO is dropped.
    EXPECT_EQ(found, (std::vector<std::string>{"DISPLAY=:7", "XAUTHORITY=/tmp/xa"}));
    // Once the process is killed and reaped, reading its environment gives an empty list.
    EXPECT_TRUE(platform::ReadDisplayEnvironment(pid).empty());
}

// Counts matches that may overlap, because the search goes on one character past the start of each
// match: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) {
        ++n;
    }
    return n;
}

// Children of this process that are zombies.
std::vector<int> ZombieChildren() {
    std::vector<int> zombies;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes, or processes gone meanwhile, give no readable stat line
        // and are skipped.
        if (!std::getline(stat, line)) {
            continue;
        }
        // The command name sits in parentheses and may itself contain spaces or ')', so the last
        // ')' marks its end.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        // Skips the ") " so that state and parent pid come first.
        std::istringstream rest(line.substr(close + 2));
        rest >> state >> ppid;
        if (ppid == ::getpid() && state == 'Z') {
            zombies.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return zombies;
}

// A broadcast as the server forwards it (timer 0: the clear command).
std::string BroadcastText(const std::string& message, const std::string& id = "20261212100000-0001",
                          int timer = 300) {
    // Every broadcast goes to all, with fixed level and sound; only message, id and timer vary.
    protocol::AlertRequest request;
    request.broadcast_all = true;
    request.message = message;
    request.level = 5;
    request.sound = 7;
    request.timer = std::to_string(timer);
    // value() assumes the broadcast request builds for these inputs.
    return protocol::BuildWrappedAlert(id, protocol::BuildBroadcastRequest(request).value());
}

class SessionLaunchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the launch as another user needs root";
        }
        // The stand-in runs as nobody: it must reach its output folder.
        fs::permissions(dir_.Path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directory(out_);
        fs::permissions(out_, fs::perms::all);
    }

    // display_environment always holds DISPLAY and STUB_OUT, the folder for the report; extra adds
    // settings such as STUB_REPORT or STUB_IGNORE_TERM.
    platform::UserSession Session(const std::string& id, bool console, const std::string& display,
                                  std::vector<std::string> extra = {}) const {
        platform::UserSession session;
        session.id = id;
        session.console = console;
        session.uid = kNobody;
        session.display_environment = {"DISPLAY=" + display, "STUB_OUT=" + out_.string()};
        session.display_environment.insert(session.display_environment.end(), extra.begin(),
                                           extra.end());
        return session;
    }

    // The presenter reads sessions_ itself, so a test sets sessions_.sessions before calling this.
    // grace is the wait after a stop before a process is killed (200 ms in the stubborn test).
    std::unique_ptr<SessionPresenter> Presenter(std::chrono::milliseconds grace = 3000ms,
                                                fs::path program = VORNA_DISPLAY_STUB,
                                                DisplayLimits limits = {}) {
        return std::make_unique<SessionPresenter>(sessions_, program, events_, trace_, grace,
                                                  limits);
    }

    // The acknowledgements sent (what tells the server an alert is on a screen).
    std::vector<std::string> Sent() {
        // Only messages with <STATUS> count as acknowledgements; outcome messages are kept apart
        // by Outcomes.
        std::lock_guard lock(sent_mutex_);
        std::vector<std::string> acknowledgements;
        for (const std::string& message : sent_) {
            if (message.find("<STATUS>") != std::string::npos) {
                acknowledgements.push_back(message);
            }
        }
        return acknowledgements;
    }
    // What the server is told about alerts that did not reach a screen.
    std::vector<std::string> Outcomes() {
        std::lock_guard lock(sent_mutex_);
        std::vector<std::string> outcomes;
        for (const std::string& message : sent_) {
            if (message.find("<ALERTOUTCOME>") != std::string::npos) {
                outcomes.push_back(message);
            }
        }
        return outcomes;
    }
    // Before anything is logged the file may not exist, and the result is then empty.
    std::string Log() const { return fs::exists(log_) ? test::ReadFile(log_) : ""; }

    // The send callback stores every message and reports success, so the handler never sees a
    // failed send.
    AlertHandler Handler(AlertPresenter& presenter) {
        return AlertHandler(
            [this](std::string_view message) {
                std::lock_guard lock(sent_mutex_);
                sent_.emplace_back(message);
                return true;
            },
            presenter, events_, trace_);
    }

    // pid -> "name=value" lines of each stand-in's report (the text last).
    std::map<int, std::map<std::string, std::string>> Reports(std::size_t count) {
        // Each file is named <pid>.txt. The lines before "\ntext=" are name=value pairs, and
        // everything after it is the text, taken whole, newlines and NULs included.
        std::map<int, std::map<std::string, std::string>> reports;
        Eventually(
            [&] {
                reports.clear();
                for (const auto& entry : fs::directory_iterator(out_)) {
                    if (entry.path().extension() != ".txt") {
                        continue;
                    }
                    const std::string data = test::ReadFile(entry.path());
                    // The pid comes from the file's stem, so an entry is made even while the file
                    // is still empty.
                    auto& fields = reports[std::stoi(entry.path().stem().string())];
                    const auto text_at = data.find("\ntext=");
                    std::istringstream lines(data.substr(0, text_at));
                    for (std::string line; std::getline(lines, line);) {
                        const auto eq = line.find('=');
                        // A line with no '=' yields npos; npos + 1 wraps to 0, so both name and
                        // value become the whole line.
                        fields[line.substr(0, eq)] = line.substr(eq + 1);
                    }
                    // The 6 skips the "\ntext=" marker.
                    fields["text"] = text_at == std::string::npos ? "" : data.substr(text_at + 6);
                }
                // Files are read again on each try until count reports exist; after the 10 s
                // timeout the last read is returned as it is.
                return reports.size() >= count;
            },
            10s);
        return reports;
    }

    test::TempDir dir_;
    // out_ and log_ are built from dir_, so dir_ has to be declared before them.
    fs::path out_ = dir_ / "out";
    fs::path log_ = dir_ / "events.log";
    // log_env_ is declared before events_, so VORNA_EVENTLOG is already set when events_ is
    // constructed.
    test::ScopedEnv log_env_{"VORNA_EVENTLOG", log_.string()};
    EventWriter events_ = EventWriter::ForClient();
    std::ostringstream trace_text_;
    // trace_ writes into trace_text_, which is printed with failures.
    TraceOutput trace_{trace_text_};
    test::FakeSessions sessions_;
    std::mutex sent_mutex_;
    std::vector<std::string> sent_;
};

TEST_F(SessionLaunchTest, EachSessionGetsItsDisplayProcessAsItsUserAndOneAcknowledgement) {
    sessions_.sessions = {Session("c1", true, ":41"), Session("r7", false, ":42")};
    auto presenter = Presenter();
    auto handler = Handler(*presenter);
    // Quotes, line breaks, a backslash and 1,023 characters in all.
    std::string message = "Evacuate \"Block B\" now.\nUse stairs 'C' \\ not the lift.\r\n";
    // Pads the message with 'x' up to exactly 1,023 characters.
    message += std::string(1023 - message.size(), 'x');
    const auto text = BroadcastText(message);
    handler.HandleMessage(text);

    const auto reports = Reports(2);
    ASSERT_EQ(reports.size(), 2u) << trace_text_.str();
    std::map<std::string, std::string> displays;
    for (const auto& [pid, r] : reports) {
        // The option tells the sessions apart: c1, the console session, gets -displayalertnow, and
        // r7 gets -displayalertnowWTS.
        displays[r.at("option")] = r.at("DISPLAY");
        EXPECT_EQ(r.at("admitted"), "1") << "the launch guard refused it";
        EXPECT_EQ(r.at("uid"), std::to_string(kNobody));
        EXPECT_EQ(r.at("gid"), std::to_string(kNobody));
        EXPECT_EQ(r.at("groups").find("0 "), std::string::npos) << "root's groups kept";
        // Standard streams and the launch channel, nothing of the agent's.
        EXPECT_TRUE(r.at("fds").starts_with("0 1 2 ")) << r.at("fds");
        // "0 1 2 N " has four spaces, so exactly one descriptor beyond the standard three is
        // allowed.
        EXPECT_EQ(Count(r.at("fds"), " "), 4u) << "descriptors of the agent leaked";
        EXPECT_EQ(r.at("stdout"), "/dev/null") << "the agent's output was handed down";
        EXPECT_EQ(r.at("stderr"), "/dev/null");
        EXPECT_EQ(r.at("USER"), "nobody");
        // Two arguments: the program and its option, so the text has to come through another
        // route.
        EXPECT_EQ(r.at("argc"), "2") << "the text must not go on the command line";
        EXPECT_EQ(r.at("text"), text) << "the text did not arrive whole";
    }
    ASSERT_TRUE(Eventually([&] { return !Sent().empty(); })) << trace_text_.str();
    EXPECT_EQ(displays, (std::map<std::string, std::string>{{"-displayalertnow", ":41"},
                                                            {"-displayalertnowWTS", ":42"}}));
    // Waiting for an empty backlog first means a late second acknowledgement would still be caught
    // below.
    ASSERT_TRUE(Eventually([&] { return presenter->Scheduler().Backlog() == 0; }));
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "<VORNA><STATUS><MESSAGEID>20261212100000-0001</MESSAGEID><ALERTSTYLE>1"
                          "</ALERTSTYLE></STATUS></VORNA>"}));
    // One tracked process for each of the two sessions.
    EXPECT_EQ(presenter->Table().Count(), 2u);

    // The clear command ends both.
    handler.HandleMessage(BroadcastText("", "20261212100000-0002", 0));
    EXPECT_TRUE(presenter->Table().WaitUntilEmpty(10s));
    for (const auto& [pid, r] : reports) {
        // kill with signal 0 fails once the process is gone.
        EXPECT_NE(::kill(pid, 0), 0) << pid << " still runs";
    }
    // The clear itself adds no acknowledgement.
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(SessionLaunchTest, OnlyBroadcastsAndBalloonsStartDisplayProcesses) {
    sessions_.sessions = {Session("c1", true, ":41"), Session("r7", false, ":42")};
    auto presenter = Presenter();
    auto handler = Handler(*presenter);
    for (const char* text : {
             "<VORNA><STATUS>Clients Connected: 3</STATUS></VORNA>",
             "<VORNA><ZONENAME>Front office</ZONENAME></VORNA>",
             "<VORNA><MessageID>20261212100000-0003</MessageID><VORNA TEST>"
             "<AlertMessage>silent</AlertMessage></VORNA TEST></VORNA>",
             "garbage \"with quotes\"",
         }) {
        // A status line, a zone name, a test alert and garbage; none may add a Table entry or a
        // report file.
        handler.HandleMessage(text);
    }
    EXPECT_EQ(presenter->Table().Count(), 0u);
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(SessionLaunchTest, AFloodKeepsTheDisplayProcessesBoundedAndShowsTheNewest) {
    sessions_.sessions = {Session("c1", true, ":41"), Session("r7", false, ":42")};
    auto presenter = Presenter();
    auto handler = Handler(*presenter);
    std::size_t peak = 0;
    for (int i = 0; i < 300; ++i) {
        handler.HandleMessage(
            BroadcastText("Alert " + std::to_string(i), "20261212100000-" + std::to_string(i)));
        // The peak is sampled after each message, while launches and stops are still under way.
        peak = std::max(peak, presenter->Table().Count());
    }
    ASSERT_TRUE(Eventually([&] { return presenter->Scheduler().Backlog() == 0; }, 30s))
        << trace_text_.str();
    peak = std::max(peak, presenter->Table().Count());
    // The bound is per_session for each of the two sessions, with room for two that are stopping.
    EXPECT_LE(peak, 2 * DisplayLimits{}.per_session + 2) << "stopped ones may linger briefly";
    // The newest alert is on screen in both sessions and acknowledged once.
    const std::string newest = "Alert 299</AlertMessage>";
    ASSERT_TRUE(Eventually([&] {
        std::size_t found = 0;
        // Old report files remain in out_, so only reports whose process still runs count.
        for (const auto& [pid, r] : Reports(1)) {
            if (r.at("text").find(newest) != std::string::npos && ::kill(pid, 0) == 0) {
                ++found;
            }
        }
        return found == 2;
    }));
    const auto sent = Sent();
    // Alerts that were replaced before reaching a screen get no acknowledgement.
    EXPECT_LT(sent.size(), 300u) << "alerts that never reached a screen were acknowledged";
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& m) {
                                // The '<' after the id makes the match exact for alert 299.
                                return m.find("20261212100000-299<") != std::string::npos;
                            }),
              1);
    // Once things settle, at most three processes per session are left.
    ASSERT_TRUE(Eventually([&] { return presenter->Table().Count() <= 2 * 3; }));
    presenter->ClearAll();
    ASSERT_TRUE(presenter->Table().WaitUntilEmpty(30s)) << presenter->Table().Count() << " left";
    // Every process that was stopped must also have been reaped.
    EXPECT_TRUE(ZombieChildren().empty());
}

TEST_F(SessionLaunchTest, OnlyAReportedWindowIsAcknowledged) {
    struct Case {
        const char* report;
        std::string reason;  // in the warning
    };
    const Case cases[] = {
        {"failed", "the display process failed: cannot open the display"},
        {"exit", "the display process ended before its window was shown"},
        {"silent", "no window was reported within 700 ms"},
    };
    for (const auto& c : cases) {
        // STUB_REPORT picks how the display program behaves: report a failure, exit early, or stay
        // silent past the 700 ms show_deadline.
        sessions_.sessions = {Session("c1", true, ":41", {std::string("STUB_REPORT=") + c.report})};
        DisplayLimits limits;
        limits.show_deadline = 700ms;
        auto presenter = Presenter(300ms, VORNA_DISPLAY_STUB, limits);
        auto handler = Handler(*presenter);
        handler.HandleMessage(BroadcastText("Never seen"));
        ASSERT_TRUE(Eventually([&] { return Log().find(c.reason) != std::string::npos; }))
            << c.report << "\n"
            << Log() << trace_text_.str();
        // The event log is tab-separated; each case must log a warning with code 101.
        EXPECT_NE(Log().find("\twarning\t101\t"), std::string::npos) << c.report;
        // A display that did not report in time is not left to show it later.
        EXPECT_TRUE(presenter->Table().WaitUntilEmpty(10s)) << c.report;
        // sent_ is shared by all the cases, so it has to stay empty through every one of them.
        EXPECT_TRUE(Sent().empty()) << c.report;
    }
    EXPECT_TRUE(ZombieChildren().empty());
}

TEST_F(SessionLaunchTest, ATextWithNulBytesArrivesWhole) {
    sessions_.sessions = {Session("c1", true, ":41")};
    auto presenter = Presenter();
    auto handler = Handler(*presenter);
    using namespace std::string_literals;
    // The s suffix keeps the NULs, so the message holds all three parts.
    const auto text = BroadcastText("Leave\0 the\0building"s);
    handler.HandleMessage(text);
    const auto reports = Reports(1);
    ASSERT_EQ(reports.size(), 1u);
    // The text arrives whole with its NULs, so it was not passed on as a C string.
    EXPECT_EQ(reports.begin()->second.at("text"), text);
    ASSERT_TRUE(Eventually([&] { return Sent().size() == 1; }));
    presenter->ClearAll();
    EXPECT_TRUE(presenter->Table().WaitUntilEmpty(10s));
}

TEST_F(SessionLaunchTest, ARestartedAgentFindsTheWindowsOfTheOldOneAndClearsThem) {
    sessions_.sessions = {Session("c1", true, ":41"), Session("r7", false, ":42")};
    // The old agent: a process of its own that shows an alert and dies without
    // stopping anything (a crash; under the service manager, a restart that ends only
    // the agent).
    auto old_agent = test::Subprocess::Fork([&](int) {
        // This presenter and sent_ live only in the forked child; the parent's sent_ stays empty.
        auto presenter = Presenter();
        auto handler = Handler(*presenter);
        handler.HandleMessage(BroadcastText("Still on screen"));
        // ::_exit skips destructors, so the presenter never stops its processes; exit code 0 means
        // the acknowledgement was sent.
        const bool shown = Eventually([&] { return Sent().size() == 1; });
        ::_exit(shown ? 0 : 1);  // no destructor may stop the windows: a crash
        return 1;
    });
    ASSERT_EQ(old_agent.Wait(), 0);
    const auto reports = Reports(2);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& [pid, r] : reports) {
        // The display processes outlive the agent that started them.
        EXPECT_EQ(::kill(pid, 0), 0) << "the window went with the agent";
    }

    auto presenter = Presenter();
    // A new presenter finds the two old processes as soon as it is built, before it handles any
    // message.
    EXPECT_EQ(presenter->Table().Count(), 2u) << trace_text_.str();
    auto handler = Handler(*presenter);
    // Timer 0 is the clear command, and it must reach the processes inherited from the old agent.
    handler.HandleMessage(BroadcastText("", "20261212100000-0002", 0));
    ASSERT_TRUE(presenter->Table().WaitUntilEmpty(10s));
    for (const auto& [pid, r] : reports) {
        // Each pid gets its own wait, since the stops may finish at different times.
        EXPECT_TRUE(Eventually([pid] { return ::kill(pid, 0) != 0; })) << pid << " still runs";
    }
}

TEST_F(SessionLaunchTest, ADisplayProcessThatIgnoresTheStopIsKilledAfterTheGrace) {
    // STUB_IGNORE_TERM makes the program ignore the stop signal, so only the kill after the 200 ms
    // grace ends it.
    sessions_.sessions = {Session("c1", true, ":41", {"STUB_IGNORE_TERM=1"})};
    auto presenter = Presenter(200ms);
    auto handler = Handler(*presenter);
    handler.HandleMessage(BroadcastText("Stubborn"));
    ASSERT_EQ(Reports(1).size(), 1u);  // it has set its signal disposition
    presenter->ClearAll();
    // The process has to be killed after the grace and reaped as well.
    EXPECT_TRUE(presenter->Table().WaitUntilEmpty(10s));
    EXPECT_TRUE(ZombieChildren().empty());
}

TEST_F(SessionLaunchTest, FailedLaunchesAreLoggedAndNotAcknowledged) {
    struct Case {
        const char* what;
        platform::UserSession session;
        fs::path program;
    };
    auto no_account = Session("c1", true, ":41");
    // A uid with no account behind it in this test's setup.
    no_account.uid = 3'999'999;
    auto no_display = Session("c1", true, ":41");
    // The whole list is replaced: no DISPLAY, and no STUB_OUT either.
    no_display.display_environment = {"XDG_RUNTIME_DIR=/run/user/65534"};
    const Case cases[] = {
        {"no such account", no_account, VORNA_DISPLAY_STUB},
        {"no display", no_display, VORNA_DISPLAY_STUB},
        {"program missing", Session("c1", true, ":41"), dir_ / "missing-program"},
    };
    // sent_ carries over between cases, so the expected count of outcomes grows by one per case.
    std::size_t expected_outcomes = 0;
    for (const auto& c : cases) {
        sessions_.sessions = {c.session};
        auto presenter = Presenter(3000ms, c.program);
        auto handler = Handler(*presenter);
        handler.HandleMessage(BroadcastText("Not shown"));
        // An empty backlog means the launch was tried and failed; no process is left in the Table.
        ASSERT_TRUE(Eventually([&] { return presenter->Scheduler().Backlog() == 0; })) << c.what;
        EXPECT_EQ(presenter->Table().Count(), 0u) << c.what;
        // The server hears that it failed, with the reason; the outcome comes after the
        // backlog empties, and a presenter that is gone tells nothing.
        ++expected_outcomes;
        ASSERT_TRUE(Eventually([&] { return Outcomes().size() == expected_outcomes; }, 30s))
            << c.what << ": " << Outcomes().size();
    }
    // No case may bring an acknowledgement, and no outcome message may look like one.
    EXPECT_TRUE(Sent().empty());
    for (const std::string& message : Outcomes()) {
        EXPECT_EQ(message.find("<STATUS>"), std::string::npos) << message;
    }
    const std::string log = test::ReadFile(log_);
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = log.find("\twarning\t101\t", at)) != std::string::npos; ++at) {
        ++warnings;
    }
    // One warning 101 for each of the three cases.
    EXPECT_EQ(warnings, 3u) << log;
    // The missing program shows up in the log as the exec error text.
    EXPECT_NE(log.find("exec: No such file or directory"), std::string::npos) << log;
    EXPECT_NE(log.find("the session has no display"), std::string::npos) << log;
    EXPECT_TRUE(ZombieChildren().empty());
}

TEST_F(SessionLaunchTest, WithoutRootOnlyTheOwnUsersSessionsAreServed) {
    // In a child that has become nobody: another user's session is refused, its own
    // is served.
    auto child = test::Subprocess::Fork([&](int) {
        // setgid has to come first: once the uid is no longer root, the gid can no longer be
        // changed.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            return 10;
        }
        platform::SessionProcessSpec spec;
        spec.program = VORNA_DISPLAY_STUB;
        spec.args = {"-displayalertnow"};
        spec.environment = {"STUB_OUT=" + out_.string()};
        spec.proof_role = "console";
        // Asks for root's uid without being root; this must fail with no pid and an error saying
        // so.
        spec.uid = 0;
        const auto refused = platform::StartSessionProcess(spec);
        if (refused.pid > 0 || refused.error.find("not running as root") == std::string::npos) {
            return 11;
        }
        // The process's own uid is accepted, which shows a launch works without root.
        spec.uid = kNobody;
        const auto own = platform::StartSessionProcess(spec);
        if (own.pid <= 0) {
            return 12;
        }
        ::kill(own.pid, SIGTERM);
        int status = 0;
        ::waitpid(own.pid, &status, 0);
        return 0;
    });
    // Exit codes 10, 11 and 12 tell which step failed; 0 means both checks held.
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vorna::client
