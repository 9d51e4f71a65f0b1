// The real vornaserver program: foreground mode, the run under systemd (readiness and
// events), the command line, install and uninstall.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/registry.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_systemctl.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/loopback_port.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// The notification socket systemd would listen on.
class NotifySocket {
  public:
    // Binds a datagram Unix socket at `path` for the server to send notifications to. strncpy is
    // capped one byte short of sun_path, so the zeroed address keeps its terminating NUL. The 10 s
    // receive timeout makes Receive return empty instead of blocking forever.
    explicit NotifySocket(const std::filesystem::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval timeout{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // Closing does not remove the socket file, so a test that binds the same path again first
    // deletes it.
    ~NotifySocket() { close(fd_); }
    // What has arrived so far, without waiting.
    std::string TryReceive() {
        char buffer[4096];
        // MSG_DONTWAIT makes recv fail at once when nothing is queued, which gives an empty
        // string.
        ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    std::string Receive() {
        char buffer[4096];
        // Blocks for at most the 10 s receive timeout; a timeout or an error gives an empty
        // string.
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // The next message that starts with `start`, passing over the others (status
    // updates, watchdog pings); empty when none comes within the receive wait.
    std::string ReceiveStarting(std::string_view start) {
        // Non-matching messages are dropped. Only a message with the wanted start, or an empty one
        // after a 10 s silence, ends the loop.
        for (;;) {
            std::string message = Receive();
            if (message.empty() || message.starts_with(start)) {
                return message;
            }
        }
    }

  private:
    std::filesystem::path path_;
    // The bound datagram socket, opened with SOCK_CLOEXEC so it does not leak into the server
    // started by the test.
    int fd_;
};

// Each test gets a fresh folder whose store.db holds the default settings, with INVOCATION_ID and
// NOTIFY_SOCKET taken out of the environment. Env points the server's store and event log into
// that folder.
class ServerProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteServerSettings(dir_ / "store.db", ForegroundServerOptions{}.settings);
    }

    void SetSetting(const std::string& name, const std::string& value) {
        // Writes a single name and value into the test's store; tests call it before starting the
        // server that should read it.
        WriteServerSettings(dir_ / "store.db", {{name, value}});
    }

    std::vector<std::string> Env() const {
        return {"VORNA_STORE=" + (dir_ / "store.db").string(),
                "VORNA_EVENTLOG=" + (dir_ / "events.log").string()};
    }

    // Event-log lines as (id, text) in order.
    std::vector<std::pair<int, std::string>> Events() const {
        // Splits each line on tabs; field 3 is the numeric event id and field 4 its text, and
        // lines with fewer than 5 fields are skipped. For example, a line whose fields 2 to 4 are
        // "error", "10" and a reason gives (10, reason).
        std::vector<std::pair<int, std::string>> events;
        std::istringstream lines(ReadFile(dir_ / "events.log"));
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string field;
            while (std::getline(parts, field, '\t'))
                fields.push_back(field);
            // std::stoi throws if field 3 is not a number.
            if (fields.size() >= 5)
                events.emplace_back(std::stoi(fields[3]), fields[4]);
        }
        return events;
    }

    // `pattern` is a regex, so callers escape "[" as "\\[". With the pattern "on port \\[", the
    // text "on port [40123]" gives 40123; text without a match gives 0.
    static std::uint16_t PortFrom(const std::string& text, const std::string& pattern) {
        std::smatch match;
        if (!std::regex_search(text, match, std::regex(pattern + "([0-9]+)")))
            return 0;
        return static_cast<std::uint16_t>(std::stoi(match[1]));
    }

    // A service-manager-free environment, whatever runs the tests.
    ScopedEnv no_invocation_{"INVOCATION_ID", std::nullopt};
    ScopedEnv no_notify_{"NOTIFY_SOCKET", std::nullopt};
    TempDir dir_;
};

TEST_F(ServerProgramTest, ForegroundModeServesUntilSigterm) {
    ForegroundServer server(dir_.Path());
    TestPeer peer(server.Port());
    peer.Send("yiky yhgnpk");
    EXPECT_EQ(peer.ReceiveExactly(8, 5s), "Welcome!");
    // SIGTERM must end foreground mode with exit code 0 within 10 s and close the open connection.
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().Wait(10s), 0);
    EXPECT_TRUE(peer.WaitClosed(5s));
}

TEST_F(ServerProgramTest, ServiceRunNotifiesSystemdAndWritesStartAndStopEvents) {
    NotifySocket notify(dir_ / "notify");
    auto env = Env();
    env.push_back("NOTIFY_SOCKET=" + (dir_ / "notify").string());
    env.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
    // With both variables set and no arguments, the program takes the service path.
    ChildProcess server(ProgramPath("vornaserver"), {}, dir_ / "out.txt", env);
    // READY=1 must be the first datagram, sent once the server is listening.
    EXPECT_EQ(notify.Receive(), "READY=1");

    auto events = Events();
    // Two events by then: id 3 for the start and id 5, whose text carries the listening port.
    ASSERT_EQ(events.size(), 2u) << server.Output();
    EXPECT_EQ(events[0].first, 3);
    EXPECT_NE(events[0].second.find("has started successfully"), std::string::npos);
    EXPECT_EQ(events[1].first, 5);
    auto port = PortFrom(events[1].second, "on port \\[");
    ASSERT_NE(port, 0) << events[1].second;

    TestPeer peer(port);
    peer.Send("yiky yhgnpk");
    EXPECT_EQ(peer.ReceiveExactly(8, 5s), "Welcome!");

    server.Signal(SIGTERM);
    // SIGTERM produces STOPPING=1 before the process exits; a third event, id 4, marks the stop.
    EXPECT_EQ(notify.ReceiveStarting("STOPPING"), "STOPPING=1");
    EXPECT_EQ(server.Wait(10s), 0);
    events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].first, 4);
    // Even the service run prints the command-line usage text.
    EXPECT_NE(server.Output().find("Commandline Parameters:"), std::string::npos);
}

// What systemctl status shows, kept current, and the watchdog pings from the loop.
TEST_F(ServerProgramTest, ServiceRunKeepsItsStatusAndPingsTheWatchdog) {
    NotifySocket notify(dir_ / "notify");
    auto env = Env();
    env.push_back("NOTIFY_SOCKET=" + (dir_ / "notify").string());
    env.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
    // 200000 microseconds is 200 ms. Each of the three pings below must arrive within the 10 s
    // receive wait.
    env.push_back("WATCHDOG_USEC=200000");
    ChildProcess server(ProgramPath("vornaserver"), {}, dir_ / "out.txt", env);
    EXPECT_EQ(notify.Receive(), "READY=1");
    // The first status line reports zero agents, zero managers and no alert.
    EXPECT_EQ(notify.ReceiveStarting("STATUS="),
              "STATUS=0 agents connected, 0 managers logged on; no alert since the start");
    // Pings keep coming at half the interval.
    for (int ping = 0; ping < 3; ++ping) {
        EXPECT_EQ(notify.ReceiveStarting("WATCHDOG"), "WATCHDOG=1");
    }
    // The port comes from the second event, as in the previous test; at() throws if the log has
    // fewer lines.
    const auto port = PortFrom(Events().at(1).second, "on port \\[");
    TestPeer agent(port);
    agent.Send("yiky yhgnpk");
    ASSERT_EQ(agent.ReceiveExactly(8, 5s), "Welcome!");
    // After the version line, the agent names itself by GUID and computer name, and it is counted
    // as connected.
    agent.Send(
        "<VORNA>VORNA Client:Version 2.4.6</VORNA><VORNA><GUID>0123456789abcdef0123456789abcdef"
        "</GUID><ComputerName>PC1</ComputerName></VORNA>");
    TestPeer console(port);
    console.Send("yiky yhgnpk");
    ASSERT_EQ(console.ReceiveExactly(8, 5s), "Welcome!");
    console.Send(
        "<VORNA>VORNA Client:Version 2.4.6</VORNA><VORNA><AUTH><USERNAME>admin</USERNAME>"
        "<PASSWORD>secret</PASSWORD></AUTH></VORNA>");
    ASSERT_NE(console.Receive(10s, "</AUTH>").find("APPROVED"), std::string::npos);
    // A status update must follow, counting the one agent and the one manager just logged on.
    EXPECT_EQ(notify.ReceiveStarting("STATUS=1 agents connected, 1 managers"),
              "STATUS=1 agents connected, 1 managers logged on; no alert since the start");
    // The console's broadcast reaches the agent, ending in "#EndOfLine." and carrying a
    // <MessageID>.
    console.Send(
        "<VORNA Broadcast><BroadcastMessage>1</BroadcastMessage><AlertMessage>x"
        "</AlertMessage></VORNA Broadcast>#EndOfLine.");
    const std::string received = agent.Receive(10s, "#EndOfLine.");
    const std::size_t id_at = received.find("<MessageID>");
    ASSERT_NE(id_at, std::string::npos) << received;
    const std::string status = notify.ReceiveStarting(
        "STATUS=1 agents connected, 1 managers "
        "logged on; last alert");
    // "<MessageID>" is 11 characters long, so the next 19 characters are taken as the alert's id.
    // The status line must show them after "last alert " and before " at 20".
    EXPECT_NE(status.find("last alert " + received.substr(id_at + 11, 19) + " at 20"),
              std::string::npos)
        << status;
    server.Signal(SIGTERM);
    EXPECT_EQ(notify.ReceiveStarting("STOPPING"), "STOPPING=1");
    EXPECT_EQ(server.Wait(10s), 0);
}

// One listener for both address families; an IPv4 peer keeps its dotted address.
TEST_F(ServerProgramTest, ServesIPv6AndIPv4PeersOnOnePort) {
    {
        // Binding an IPv6 socket to ::1 shows whether this host has an IPv6 loopback at all; the
        // probe is closed either way.
        const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 loopback{};
        loopback.sin6_family = AF_INET6;
        loopback.sin6_addr = in6addr_loopback;
        const bool usable =
            probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
        if (probe >= 0) {
            close(probe);
        }
        if (!usable) {
            GTEST_SKIP() << "this system has no IPv6 loopback";
        }
    }
    ForegroundServer server(dir_.Path());
    for (const std::string host : {"::1", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        TestPeer peer(server.Port(), host);
        peer.Send("yiky yhgnpk");
        EXPECT_EQ(peer.ReceiveExactly(8, 5s), "Welcome!");
        // A wrong password is enough to get a DECLINED answer and an event naming the peer's
        // address.
        peer.Send(
            "<VORNA>VORNA Client:Version 2.4.6</VORNA><VORNA><AUTH><USERNAME>admin"
            "</USERNAME><PASSWORD>wrong</PASSWORD></AUTH></VORNA>");
        EXPECT_NE(peer.Receive(10s, "</AUTH>").find("DECLINED"), std::string::npos);
        EXPECT_NE(ReadFile(dir_ / "events.log").find("\tVORNA_PEER_ADDRESS=" + host + "\n"),
                  std::string::npos)
            << ReadFile(dir_ / "events.log");
    }
    // The IPv4 peer on the shared listener must be logged in dotted form, never with the "::ffff:"
    // mapped prefix.
    EXPECT_EQ(ReadFile(dir_ / "events.log").find("::ffff:"), std::string::npos);
}

TEST_F(ServerProgramTest, NoArgumentsOutsideTheServiceManagerPrintsUsage) {
    // With no arguments and neither service variable set, the program only prints usage, exits 0
    // and writes no events.
    auto result = vorna::test::Run(ProgramPath("vornaserver"), {}, {}, Env());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Commandline Parameters:\n-install\t\t Install this application as a "
                              "service.\n-uninstall\t\t Uninstalls this application if installed "
                              "as a service.\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(Events().empty());
}

TEST_F(ServerProgramTest, DebugLevelRunsTheForegroundFirst) {
    ForegroundServerOptions options;
    options.settings["Debug"] = "99";
    // An empty argument list, so any usage text after the foreground pass comes from the
    // command-line handling.
    options.args = {};
    ForegroundServer server(dir_.Path(), options);
    {
        TestPeer peer(server.Port());
        peer.Send("yiky yhgnpk");
        EXPECT_EQ(peer.ReceiveExactly(8, 5s), "Welcome!");
    }
    // Full traces: the received block is echoed.
    EXPECT_TRUE(server.Process().WaitForOutput("yiky yhgnpk", 5s));
    // Ctrl-C ends the foreground pass only; the command line is handled after it.
    server.Process().Signal(SIGINT);
    EXPECT_EQ(server.Process().Wait(10s), 0);
    const std::string output = server.Process().Output();
    EXPECT_LT(output.find("Serving in the foreground"), output.find("Commandline Parameters:"));
}

// With "Debug" 1 or above 87 one SIGTERM stops the program, by hand (no second,
// foreground run for -beep) and under systemd (no foreground pass: ready at once).
TEST_F(ServerProgramTest, DebugLevelOneSigtermAlwaysStops) {
    // Each value is run twice: first by hand with -beep, where SIGTERM must end the program
    // without usage text, then under the service environment.
    for (const char* debug : {"1", "99"}) {
        SCOPED_TRACE(debug);
        {
            ForegroundServerOptions options;
            options.settings["Debug"] = debug;
            options.args = {"-beep"};
            ForegroundServer server(dir_.Path(), options);
            server.Process().Signal(SIGTERM);
            EXPECT_EQ(server.Process().Wait(10s), 0);
            EXPECT_EQ(server.Process().Output().find("Commandline Parameters:"), std::string::npos);
        }
        SetSetting("Debug", debug);
        NotifySocket notify(dir_ / "notify");
        auto env = Env();
        env.push_back("NOTIFY_SOCKET=" + (dir_ / "notify").string());
        env.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
        ChildProcess server(ProgramPath("vornaserver"), {}, dir_ / "out.txt", env);
        EXPECT_EQ(notify.Receive(), "READY=1");
        server.Signal(SIGTERM);
        EXPECT_EQ(notify.ReceiveStarting("STOPPING"), "STOPPING=1");
        EXPECT_EQ(server.Wait(10s), 0);
        // Under the service manager there is no foreground pass at all.
        EXPECT_EQ(server.Output().find("Serving in the foreground"), std::string::npos);
        // The next pass binds the same path again.
        std::filesystem::remove(dir_ / "notify");
    }
}

// A server that cannot listen (port taken, not a port) says so and ends with an error:
// the service is never reported ready, the foreground mode gives the reason.
TEST_F(ServerProgramTest, NoListenerMeansNoServiceAndAnError) {
    // A port-0 bind on the zeroed (any) address picks a free port, and getsockname reads it back.
    // The listening socket keeps that port in use until the end of the test.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string taken_port = std::to_string(ntohs(address.sin_port));
    struct Case {
        std::string port;
        std::string reason;
    };
    // "70000" exceeds the largest port, 65535, and "80 80" has trailing text; both are refused
    // like "abc".
    for (const Case& c : {Case{taken_port, "in use"}, Case{"abc", "not a port number"},
                          Case{"70000", "not a port number"}, Case{"80 80", "not a port number"}}) {
        SCOPED_TRACE(c.port);
        // Each case starts with an empty log, so it sees exactly its own three events.
        std::filesystem::remove(dir_ / "events.log");
        SetSetting("Server Port", c.port);

        // By hand with -beep, the failure goes to stderr with the reason and exit code 1.
        auto foreground = vorna::test::Run(ProgramPath("vornaserver"), {"-beep"}, {}, Env());
        EXPECT_EQ(foreground.exit_code, 1);
        EXPECT_NE(foreground.err.find("vornaserver: cannot serve: "), std::string::npos)
            << foreground.err;
        EXPECT_NE(foreground.err.find(c.reason), std::string::npos) << foreground.err;

        NotifySocket notify(dir_ / "notify");
        auto env = Env();
        env.push_back("NOTIFY_SOCKET=" + (dir_ / "notify").string());
        env.push_back("INVOCATION_ID=0123456789abcdef0123456789abcdef");
        auto service = vorna::test::Run(ProgramPath("vornaserver"), {}, {}, env);
        EXPECT_EQ(service.exit_code, 1);
        EXPECT_EQ(notify.TryReceive(), "");  // never READY=1
        const auto events = Events();
        // Start (3), an error (10) carrying the reason, then stop (4); the log line also carries
        // the level "error".
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].first, 3);
        EXPECT_EQ(events[1].first, 10);
        EXPECT_NE(events[1].second.find(c.reason), std::string::npos) << events[1].second;
        EXPECT_NE(ReadFile(dir_ / "events.log").find("\terror\t10\t"), std::string::npos);
        EXPECT_EQ(events[2].first, 4);
        // Lets the next case bind the notification socket at the same path again.
        std::filesystem::remove(dir_ / "notify");
    }
    close(taken);
}

// Settings that cannot be read stop the server with the store's path and the reason,
// instead of a server on defaults; nothing is created where the path points.
TEST_F(ServerProgramTest, UnreadableSettingsEndTheProgramWithThePathAndTheReason) {
    // One store sits in a folder that does not exist. The other can be read by everyone but not
    // written: the folder is owner-only for writing, the file is read-only, and `dir_` gets
    // execute for others so another user can reach it.
    const std::filesystem::path missing = dir_ / "no-such-folder" / "store.db";
    const std::filesystem::path read_only = dir_ / "shared" / "store.db";
    std::filesystem::create_directories(read_only.parent_path());
    WriteServerSettings(read_only, ForegroundServerOptions{}.settings);
    std::filesystem::permissions(read_only.parent_path(), std::filesystem::perms::owner_all |
                                                              std::filesystem::perms::others_read |
                                                              std::filesystem::perms::others_exec);
    std::filesystem::permissions(
        read_only, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    struct Case {
        std::filesystem::path store;
        std::vector<std::string> command;  // run as another user when it is not root
        std::string reason;
    };
    const Case cases[] = {
        {missing, {}, "does not exist"},
        {read_only,
         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
         "may only read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        // With a command, setpriv becomes the program and the server's path follows its options,
        // as in setpriv --reuid=... --regid=... --clear-groups <vornaserver> -beep.
        std::vector<std::string> args = c.command;
        const std::filesystem::path program =
            args.empty() ? ProgramPath("vornaserver") : std::filesystem::path(args.front());
        if (!args.empty()) {
            args.erase(args.begin());
            args.push_back(ProgramPath("vornaserver").string());
        }
        args.push_back("-beep");
        const auto result = vorna::test::Run(program, args, {},
                                             {"VORNA_STORE=" + c.store.string(),
                                              "VORNA_EVENTLOG=" + (dir_ / "events.log").string()});
        // Each failure must exit 1, print the store's path, give the reason on stderr and never
        // reach "Serving".
        EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("Settings store: " + c.store.string()), std::string::npos)
            << result.out;
        EXPECT_NE(result.err.find("vornaserver: cannot read the settings in " + c.store.string()),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("Serving"), std::string::npos) << result.out;
    }
    // The failed run must not have created the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST_F(ServerProgramTest, NoManagerCanLogOnIsAWarning) {
    // With domain logons off and an empty sender password, no manager can log on, and event 23 is
    // expected only then.
    for (const auto& [domain, warned] : {std::pair{"0", true}, std::pair{"1", false}}) {
        SCOPED_TRACE(domain);
        std::filesystem::remove(dir_ / "events.log");
        SetSetting("SenderPassword", "");
        SetSetting("EnableDomainAuthentication", domain);
        // Passes no settings of its own, so the store stays as SetUp and the two calls above left
        // it.
        ForegroundServer server(dir_.Path(), {.settings = {}});
        server.Process().Signal(SIGTERM);
        EXPECT_EQ(server.Process().Wait(10s), 0);
        const std::string events = ReadFile(dir_ / "events.log");
        EXPECT_EQ(events.find("\twarning\t23\tNo VORNA manager can log on") != std::string::npos,
                  warned)
            << events;
    }
}

TEST_F(ServerProgramTest, InstallAndUninstallManageTheUnit) {
    // All three variables keep the unit files and the systemctl calls inside the test's folder.
    FakeSystemctl systemctl(dir_.Path());
    std::filesystem::create_directories(dir_ / "units");
    auto env = Env();
    env.push_back("VORNA_UNIT_DIR=" + (dir_ / "units").string());
    env.push_back("VORNA_SYSTEMCTL=" + (dir_ / "systemctl").string());
    env.push_back("VORNA_PACKAGED_UNIT_DIR=" + (dir_ / "packaged").string());

    auto installed = vorna::test::Run(ProgramPath("vornaserver"), {"-install"}, {}, env);
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_NE(installed.out.find("Initializing... "), std::string::npos);
    EXPECT_NE(installed.out.find("Installing service...Success!"), std::string::npos)
        << installed.out;
    EXPECT_TRUE(installed.out.ends_with("\r\nThe process has completed successfully."));
    const std::string unit = ReadFile(dir_ / "units" / "vornaserver.service");
    // The written unit carries the file-descriptor limit and starts this very program.
    EXPECT_NE(unit.find("LimitNOFILE=70000"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=" + ProgramPath("vornaserver").string()), std::string::npos)
        << unit;

    // The option is given in capitals here, and -RUN below likewise.
    auto removed = vorna::test::Run(ProgramPath("vornaserver"), {"-UNINSTALL"}, {}, env);
    EXPECT_EQ(removed.exit_code, 0);
    EXPECT_NE(removed.out.find("Preparing to uninstall service... "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "units" / "vornaserver.service"));
}

// The detached copy started by -run: found by its store in its environment.
std::optional<int> FindServerUsing(const std::string& store_entry) {
    // Every numeric entry in /proc is a process. A match needs vornaserver and -beep on its
    // command line and this test's store entry in its environment.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string environ = ReadFile(entry.path() / "environ");
        std::string cmdline = ReadFile(entry.path() / "cmdline");
        if (cmdline.find("vornaserver") != std::string::npos &&
            cmdline.find("-beep") != std::string::npos &&
            environ.find(store_entry) != std::string::npos) {
            return std::stoi(name);
        }
    }
    return std::nullopt;
}

TEST_F(ServerProgramTest, RunStartsADetachedForegroundCopy) {
    const auto port = FreeLoopbackPort();
    SetSetting("Server Port", std::to_string(port));
    // -RUN itself ends with exit code 1 but leaves a copy running; Env().front() is the
    // VORNA_STORE entry that identifies that copy.
    auto result = vorna::test::Run(ProgramPath("vornaserver"), {"-RUN"}, {}, Env());
    EXPECT_EQ(result.exit_code, 1);

    std::optional<int> pid;
    ASSERT_TRUE(Eventually([&] { return (pid = FindServerUsing(Env().front())).has_value(); }))
        << "no detached copy";
    std::string answer;
    // Retries until the copy accepts and answers; a connect or receive error means it is not
    // listening yet.
    Eventually([&] {
        try {
            TestPeer peer(port);
            peer.Send("yiky yhgnpk");
            answer = peer.ReceiveExactly(8, 2s);
        } catch (const std::exception&) {
            // not listening yet
        }
        return !answer.empty();
    });
    EXPECT_EQ(answer, "Welcome!");
    kill(*pid, SIGTERM);
    // Waits for the copy to disappear, so it does not outlive the test's folder.
    EXPECT_TRUE(Eventually([&] { return !FindServerUsing(Env().front()); }));
}

}  // namespace
}  // namespace vorna::test
