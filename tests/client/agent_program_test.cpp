// The real vorna agent against the real vornaserver on loopback: registration and
// identity, test alerts acknowledged however TCP cuts them, a burst of 2,000, clear and
// broadcast handling, retries while the server is down and the return after a restart,
// and the install command.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "client/connection/published_settings.hpp"
#include "client/connection/sid_text.hpp"
#include "common/delivery_forms.hpp"
#include "common/leading_int.hpp"
#include "common/message_forms.hpp"
#include "common/message_framer.hpp"
#include "common/protocol_tags.hpp"
#include "common/tag_value.hpp"
#include "platform/registry.hpp"
#include "tests/client/byte_relay.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_systemctl.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/loopback_port.hpp"
#include "tests/support/manager_peer.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/tls_test_peer.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
namespace proto = vorna::protocol;
using Clock = std::chrono::steady_clock;

// The ids of the events in an event-log file, in order.
std::vector<int> EventIds(const std::filesystem::path& log) {
    // Matches tab-separated lines whose second field is VORNA and third a lowercase level, taking
    // the fourth as the id: a line with "\tVORNA\twarning\t8\t" yields 8. Other lines are skipped,
    // and the regex is rebuilt for every line.
    std::vector<int> ids;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, std::regex("^[^\t]*\tVORNA\t[a-z]+\t([0-9]+)\t"))) {
            ids.push_back(std::stoi(match[1]));
        }
    }
    return ids;
}

std::size_t Count(const std::vector<int>& ids, int id) {
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), id));
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Counts non-overlapping matches by resuming after each one: "aaaa" holds "aa" twice, not
    // three times.
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
        ++count;
    }
    return count;
}

// A test alert to everybody with a 30-second timer; the builder's result is dereferenced directly,
// so it must build.
std::string TestRequest(const std::string& text) {
    proto::AlertRequest alert;
    alert.broadcast_all = true;
    alert.message = text;
    alert.timer = "30";
    return *proto::BuildTestRequest(alert);
}

// The agent program with its own store, event log and public settings file.
class Agent {
  public:
    // Writes the server's name and port into the agent's own store before the program runs; an
    // empty name leaves the agent without a server, as one retry test needs.
    Agent(const std::filesystem::path& folder, std::uint16_t port,
          const std::string& server = "127.0.0.1")
        : folder_(folder) {
        auto store = platform::RegistryStore::Open(StorePath());
        auto key = store->CreateKey(platform::kClientKey);
        key->Write("ServerName1", server);
        key->Write("ServerPort1", std::to_string(port));
    }

    std::filesystem::path StorePath() const { return folder_ / "agent.db"; }
    std::filesystem::path EventLogPath() const { return folder_ / "agent-events.log"; }
    std::vector<std::string> Environment() const {
        // All paths point into the test folder so runs share nothing; INVOCATION_ID is set and
        // NOTIFY_SOCKET is emptied in the child's environment.
        return {"VORNA_STORE=" + StorePath().string(), "VORNA_EVENTLOG=" + EventLogPath().string(),
                "VORNA_CLIENT_CONF=" + (folder_ / "client.conf").string(),
                "INVOCATION_ID=vorna-agent-test", "NOTIFY_SOCKET="};
    }

    // Starts the agent with no arguments and the environment above; calling it again replaces the
    // previous process object.
    void Start() {
        process_ = std::make_unique<ChildProcess>(ProgramPath("vorna"), std::vector<std::string>{},
                                                  folder_ / "agent-output.txt", Environment());
    }
    void Stop() {
        // A clean exit with code 0 within 5 seconds of SIGTERM is itself checked by every caller.
        process_->Signal(SIGTERM);
        EXPECT_EQ(process_->Wait(5s), 0);
    }
    ChildProcess& Process() { return *process_; }

    std::string Guid() const {
        auto store = platform::RegistryStore::Open(StorePath());
        // Reopens the store on each call, so it sees what the running agent wrote; an empty string
        // means no GUID yet.
        return store->OpenKey(platform::kClientKey)->Read("GUID").value_or("");
    }
    std::vector<int> Events() const { return EventIds(EventLogPath()); }

    // VmRSS of the running agent, in KiB.
    long ResidentKiB() const {
        // A line such as "VmRSS:    5120 kB" gives 5120: the text after the six-character label
        // starts with spaces, which stol skips, and parsing stops at " kB". Without such a line
        // the result is -1.
        std::ifstream status("/proc/" + std::to_string(process_->Pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return -1;
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> process_;
};

// An empty guid counts as not registered, so a poll can start before the agent has written its
// identity.
bool Registered(const std::filesystem::path& server_store, const std::string& guid) {
    if (guid.empty()) {
        return false;
    }
    auto store = platform::RegistryStore::Open(server_store);
    // The server is taken as knowing the agent when its Clients subkey named by the guid holds the
    // same GUID value.
    auto key = store->OpenKey(std::string(platform::kServerKey) + "\\Clients\\" + guid);
    return key && key->Read("GUID") == guid;
}

// Each test gets a fresh folder with a real server in it; the relay and agent are created only by
// tests that need them.
class AgentProgramTest : public ::testing::Test {
  protected:
    void StartAgentThroughRelay() {
        // The relay sits between agent and server and keeps a copy of the bytes each way, which
        // the tests read through FromAgent and ToAgent.
        relay_ = std::make_unique<ByteRelay>(server_.Port(), /*tls=*/true);
        agent_ = std::make_unique<Agent>(dir_.Path(), relay_->Port());
        agent_->Start();
        // Registration within 10 seconds is required before any test goes on; the agent's output
        // is printed on failure.
        ASSERT_TRUE(
            Eventually([&] { return Registered(server_.StorePath(), agent_->Guid()); }, 10s))
            << agent_->Process().Output();
    }

    TempDir dir_;
    // Declared after dir_, so the folder exists when the server starts in it.
    ForegroundServer server_{dir_.Path()};
    std::unique_ptr<ByteRelay> relay_;
    std::unique_ptr<Agent> agent_;
};

TEST_F(AgentProgramTest, RegistersWithItsIdentityFirstAndKeepsItAcrossRestarts) {
    StartAgentThroughRelay();
    const std::string guid = agent_->Guid();
    EXPECT_TRUE(client::IsClientGuid(guid)) << guid;
    std::string sid;
    std::size_t size = client::kSidTextBuffer;
    // The expected SID is built from the effective user id, the identity the agent must report for
    // itself.
    client::SidToText(client::SidOfUser(static_cast<std::uint32_t>(geteuid())), sid, size);

    const std::string sent = relay_->FromAgent();
    // The comparison ends at the opening DomainName tag; the rest of the line is only checked for
    // its closing tag and a few elements.
    const std::string opening = std::string(proto::kGreeting) +
                                std::string(proto::kClientIdentityLine) +
                                "<VORNA><ClientVersion>2.9</ClientVersion><GUID>" + guid +
                                "</GUID><SID>" + sid + "</SID><DomainName>";
    EXPECT_EQ(sent.substr(0, opening.size()), opening);
    const auto line_end = sent.find("\r\n");
    ASSERT_NE(line_end, std::string::npos);
    // The identity line must end exactly with </VORNA> right before its CRLF.
    EXPECT_EQ(sent.substr(line_end - 8, 8), "</VORNA>");
    EXPECT_NE(sent.find("<ComputerName>"), std::string::npos);
    EXPECT_NE(sent.find("<OSVersion>"), std::string::npos);

    // The console reads the same identity from the public file.
    const auto published = client::ReadPublishedSettings(dir_ / "client.conf");
    ASSERT_TRUE(published);
    EXPECT_EQ(published->guid, guid);
    EXPECT_EQ(published->server_port, relay_->Port());

    agent_->Stop();
    agent_->Start();
    // The relay outlives the agent, so its record now holds both runs: two greetings, and the same
    // GUID at least twice.
    ASSERT_TRUE(Eventually(
        [&] { return CountOf(relay_->FromAgent(), proto::kGreeting.data()) == 2; }, 10s));
    EXPECT_EQ(agent_->Guid(), guid);
    ASSERT_TRUE(Eventually(
        [&] { return CountOf(relay_->FromAgent(), "<GUID>" + guid + "</GUID>") >= 2; }, 5s));
    agent_->Stop();
    const auto events = agent_->Events();
    // Events 5, 6 and 7 each appear once per run of the agent.
    EXPECT_EQ(Count(events, 5), 2u);
    EXPECT_EQ(Count(events, 6), 2u);
    EXPECT_EQ(Count(events, 7), 2u);
}

TEST_F(AgentProgramTest, AnAlertSentWhileTheAgentWasOffReachesItAndItSaysWhyItIsNotShown) {
    // The broadcast goes out before any agent exists, with a 300-second timer.
    ManagerPeer manager(server_.Port());
    proto::AlertRequest broadcast;
    broadcast.broadcast_all = true;
    broadcast.message = "Gas leak";
    broadcast.timer = "300";
    manager.Send(*proto::BuildBroadcastRequest(broadcast));
    // The agent starts during the alert: it gets it on registering, with the time left.
    StartAgentThroughRelay();
    const std::string guid = agent_->Guid();
    ASSERT_TRUE(
        Eventually([&] { return relay_->ToAgent().find("Gas leak") != std::string::npos; }, 10s));
    const std::string delivered = relay_->ToAgent();
    // What is left of the timer must lie between 1 and 300 seconds, as some of it passed before
    // delivery.
    const int left =
        LeadingInt(proto::ExtractValue(delivered, proto::element::kAlertTimer).value_or(""));
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 300);
    // The id from the delivered alert ties the report line and the agent's outcome message to this
    // alert.
    const std::string id(proto::ExtractValue(delivered, proto::element::kMessageId).value_or(""));
    // Nobody is logged on here: the agent says so instead of staying silent, and the
    // report names it with the reason.
    std::string line;
    // Polled for up to 10 seconds; line holds the last report line read, printed with the agent's
    // output on failure.
    ASSERT_TRUE(Eventually(
        [&] {
            line = manager.DeliveryLine(id, guid);
            return line.find("\tno session\t") != std::string::npos ||
                   line.find("\tfailed\t") != std::string::npos;
        },
        10s))
        << line << agent_->Process().Output();
    EXPECT_NE(relay_->FromAgent().find("<ALERTOUTCOME><MESSAGEID>" + id + "</MESSAGEID>"),
              std::string::npos);
}

TEST_F(AgentProgramTest, TestAlertsAreAcknowledgedHoweverTcpCutsThem) {
    StartAgentThroughRelay();
    const std::string guid = agent_->Guid();
    ManagerPeer manager(server_.Port());

    manager.Send(TestRequest("single"));
    // One event 13 is expected per test alert the agent has handled, so the count tracks progress
    // across the steps below.
    ASSERT_TRUE(Eventually([&] { return Count(agent_->Events(), 13) == 1; }, 5s));
    // Two alerts that reach the agent in one receive.
    relay_->JoinNextAlerts(2);
    // Both alerts must still be handled one by one, taking the count from 1 to 3.
    manager.Send(TestRequest("joined one"));
    manager.Send(TestRequest("joined two"));
    ASSERT_TRUE(Eventually([&] { return Count(agent_->Events(), 13) == 3; }, 5s));
    // One alert that reaches the agent in two receives.
    relay_->SetMode(ByteRelay::Mode::kSplit);
    // The count reaching 4 shows the two halves were put back together into one alert.
    manager.Send(TestRequest("split"));
    ASSERT_TRUE(Eventually([&] { return Count(agent_->Events(), 13) == 4; }, 5s));
    // Back to pass mode, so the broadcast and clear below go through as sent.
    relay_->SetMode(ByteRelay::Mode::kPass);
    // A broadcast nobody can show yet is not acknowledged; a clear command is logged.
    proto::AlertRequest broadcast;
    broadcast.broadcast_all = true;
    broadcast.message = "Fire drill";
    broadcast.timer = "30";
    manager.Send(*proto::BuildBroadcastRequest(broadcast));
    manager.Send(proto::BuildClearRequest());

    // Six reports: the four test alerts, the broadcast and the clear.
    const auto& reports = manager.Reports(6, 15s);
    ASSERT_EQ(reports.size(), 6u);
    std::size_t acknowledged = 0;
    for (const auto& [id, details] : reports) {
        acknowledged += details.find(guid) != std::string::npos ? 1 : 0;
        if (details.find(guid) != std::string::npos) {
            EXPECT_NE(relay_->FromAgent().find("<STATUS><MESSAGEID>" + id +
                                               "</MESSAGEID><ALERTSTYLE>3</ALERTSTYLE></STATUS>"),
                      std::string::npos)
                << id;
        }
    }
    // Only the four test alerts carry this agent's acknowledgement, each sent as a STATUS with
    // alert style 3.
    EXPECT_EQ(acknowledged, 4u);
    // No acknowledgement may use the form with STATUS directly inside VORNA.
    EXPECT_EQ(relay_->FromAgent().find("<VORNA><STATUS>"), std::string::npos);
    ASSERT_TRUE(Eventually([&] { return Count(agent_->Events(), 16) == 1; }, 5s));
    const auto events = agent_->Events();
    EXPECT_EQ(Count(events, 12), 1u);
    // The output must name the missing user session behind the unacknowledged broadcast.
    EXPECT_NE(agent_->Process().Output().find("No user session could show alert"),
              std::string::npos);
}

TEST_F(AgentProgramTest, ABurstOf2000TestAlertsIsAcknowledgedInFullAndStaysSmall) {
    StartAgentThroughRelay();
    const std::string guid = agent_->Guid();
    ManagerPeer manager(server_.Port());
    // The server's 2,000 alerts reach the agent in one write.
    relay_->JoinNextAlerts(2000);
    // Timed from the first send, to judge below whether the acknowledgements could arrive within
    // the server's collection time.
    const auto first_sent = Clock::now();
    for (int n = 0; n < 2000; ++n) {
        manager.Send(TestRequest("burst " + std::to_string(n)));
    }

    long most_kib = 0;
    ASSERT_TRUE(Eventually(
        [&] {
            // Each poll also samples the agent's memory, keeping the highest reading; a -1 from a
            // vanished process never wins.
            most_kib = std::max(most_kib, agent_->ResidentKiB());
            return Count(agent_->Events(), 13) == 2000;
        },
        60s))
        << Count(agent_->Events(), 13) << "\n"
        << server_.Process().Output().substr(0, 3000) << "\nAGENT:\n"
        << agent_->Process().Output().substr(0, 3000);
    const auto all_handled = Clock::now() - first_sent;
    // Waits for all 2000 reports, which may come later than the acknowledgements themselves.
    const auto& reports = manager.Reports(2000, 60s);
    ASSERT_EQ(reports.size(), 2000u);
    // Every acknowledgement left the agent whole.
    const std::string sent = relay_->FromAgent();
    std::size_t sent_whole = 0;
    std::size_t acknowledged = 0;
    for (const auto& [id, details] : reports) {
        // Each acknowledgement, rebuilt with style 3, must occur intact somewhere in the bytes the
        // agent sent.
        sent_whole += sent.find(proto::BuildAcknowledgement(id, 3)) != std::string::npos ? 1 : 0;
        acknowledged += details.find(guid) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(sent_whole, 2000u);
    // When the whole round takes longer than the server's 5-second collection (sanitizer
    // builds), early reports go out before their acknowledgements arrive.
    if (all_handled < 4s) {
        // Up to 20 of the 2000 may still miss their report even in a fast run.
        EXPECT_GE(acknowledged, 1980u);
    }
    std::cout << "reports with this agent's acknowledgement: " << acknowledged << " of 2000\n";
    std::cout << "agent VmRSS at most " << most_kib << " KiB during the burst\n";
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory and quarantine come on top.
    constexpr long kMostKib = 256 * 1024;
#else
    // Peak resident memory must stay under 64 MiB for the whole burst.
    constexpr long kMostKib = 64 * 1024;
#endif
    EXPECT_LT(most_kib, kMostKib);
}

// The agent starts first against a port where nothing listens, then meets a server that comes and
// goes twice.
TEST(AgentRetryTest, TriesEveryTwoSecondsWhileDownAndIsBackSoonAfterARestart) {
    TempDir dir;
    // Nothing listens on this port yet, so each connection attempt fails.
    const std::uint16_t port = FreeLoopbackPort();
    Agent agent(dir.Path(), port);
    agent.Start();
    const std::string attempt = "Attempting connection to 127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(agent.Process().WaitForOutput(attempt, 5s));
    const auto first = Clock::now();
    // Three attempts span two waits: about 4 seconds at two-second retries, hence the window of
    // more than 3 and less than 6.
    ASSERT_TRUE(Eventually([&] { return CountOf(agent.Process().Output(), attempt) >= 3; }, 10s));
    const auto two_rounds = Clock::now() - first;
    EXPECT_GT(two_rounds, 3s);
    EXPECT_LT(two_rounds, 6s);
    EXPECT_GE(CountOf(agent.Process().Output(), "Connection attempt failed.\r\n"), 2u);
    // While no server is up, the only event logged is a single 5.
    EXPECT_EQ(agent.Events(), std::vector<int>{5});

    ForegroundServerOptions options;
    // Each round's server takes the port the agent already uses.
    options.settings["Server Port"] = std::to_string(port);
    const std::string guid = agent.Guid();
    // The same server (its store and key) each time: the agent keeps the key it met first.
    TempDir server_dir;
    for (int round = 0; round < 2; ++round) {
        // Same folder both rounds, so the second server starts from the first one's store and key.
        auto server = std::make_unique<ForegroundServer>(server_dir.Path(), options);
        const auto up = Clock::now();
        // Connected again (the store keeps the record of the round before).
        ASSERT_TRUE(Eventually(
            [&] {
                // round + 1u is unsigned, matching Count's size_t: after round 0 one event 7 is
                // expected, after round 1 two.
                return Count(agent.Events(), 7) == round + 1u &&
                       Registered(server->StorePath(), guid);
            },
            5s));
        // Back within 3 seconds of the server starting, in line with two-second retries.
        EXPECT_LT(Clock::now() - up, 3s) << "round " << round;
        server->Process().Signal(SIGTERM);
        server->Process().Wait(5s);
        // The agent must see each stop and log it once per round as event 8.
        ASSERT_TRUE(Eventually([&] { return Count(agent.Events(), 8) == round + 1u; }, 5s))
            << "round " << round << " events " << ::testing::PrintToString(agent.Events());
    }
    const auto events = agent.Events();
    // One event 7 per round, two in all.
    EXPECT_EQ(Count(events, 7), 2u);
    // A lost server is worth a warning.
    EXPECT_EQ(CountOf(ReadFile(agent.EventLogPath()), "\twarning\t8\t"), 2u);
}

TEST(AgentRetryTest, AnAgentWithoutAServerSaysSoOnceAndWaitsEverLonger) {
    TempDir dir;
    // An empty server name: the agent has nowhere to connect.
    Agent agent(dir.Path(), FreeLoopbackPort(), "");
    agent.Start();
    const std::string attempt = "Established socket...";
    // Attempts at 0, 1, 3 and 7 seconds: not one a second.
    ASSERT_TRUE(Eventually([&] { return CountOf(agent.Process().Output(), attempt) >= 3; }, 10s))
        << agent.Process().Output();
    // The fourth attempt must come more than 3 seconds after the third, so the wait keeps growing.
    const auto third = Clock::now();
    ASSERT_TRUE(Eventually([&] { return CountOf(agent.Process().Output(), attempt) >= 4; }, 10s));
    EXPECT_GT(Clock::now() - third, 3s);
    const std::string output = agent.Process().Output();
    // The hint to install with a server is printed once, not on every attempt.
    EXPECT_EQ(CountOf(output, "No VORNA server is set: run vorna -install -server HOST -port PORT"),
              1u)
        << output;
    // No host-not-found message either, though the agent keeps trying.
    EXPECT_EQ(CountOf(output, "Host not found"), 0u);
    // Started by the service manager: no usage banner for the journal.
    EXPECT_EQ(CountOf(output, "Commandline Parameters"), 0u);
    agent.Stop();
}

// Three installs in a row against one store, then a start and an uninstall, all with systemctl
// faked.
TEST(AgentInstallTest, InstallWithAndWithoutNoNewGuidAndPort) {
    TempDir dir;
    // A fake systemctl records every call, so the test can check whether the service was started.
    FakeSystemctl systemctl(dir.Path());
    std::filesystem::create_directories(dir / "units");
    // Every path the installer touches, units included, is redirected into the test folder;
    // INVOCATION_ID is empty here.
    const std::vector<std::string> env = {"VORNA_STORE=" + (dir / "store.db").string(),
                                          "VORNA_CLIENT_CONF=" + (dir / "client.conf").string(),
                                          "VORNA_EVENTLOG=" + (dir / "events.log").string(),
                                          "VORNA_UNIT_DIR=" + (dir / "units").string(),
                                          "VORNA_PACKAGED_UNIT_DIR=" + (dir / "packaged").string(),
                                          "VORNA_SYSTEMCTL=" + systemctl.Program().string(),
                                          "INVOCATION_ID=",
                                          "NOTIFY_SOCKET="};
    const auto stored = [&](const char* name) {
        auto store = platform::RegistryStore::Open(dir / "store.db");
        return store->OpenKey(platform::kClientKey)->Read(name).value_or("<none>");
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool new_guid;
        bool server_written;
    };
    // Each case runs after the one before on the same store: the second keeps the first case's
    // GUID, the third replaces it.
    const std::vector<Case> cases = {
        {"first install, no port", {"-install", "-server", "alerts.example"}, true, false},
        {"-nonewguid keeps the identity",
         {"-install", "-nonewguid", "-server", "alerts.example", "-port", "15202"},
         false,
         true},
        {"plain install replaces it",
         {"-install", "-server", "other.example", "-port", "4711"},
         true,
         true},
    };
    std::string guid = "<none>";
    for (const auto& c : cases) {
        systemctl.ClearCalls();
        const auto result = test::Run(ProgramPath("vorna"), c.args, {}, env);
        EXPECT_EQ(result.exit_code, 0) << c.what << result.out << result.err;
        EXPECT_NE(result.out.find("Installing service...Success!"), std::string::npos) << c.what;
        const std::string now = stored("GUID");
        EXPECT_TRUE(client::IsClientGuid(now)) << c.what;
        EXPECT_EQ(now != guid, c.new_guid) << c.what;
        guid = now;
        const auto calls = systemctl.Calls();
        const bool started =
            std::find(calls.begin(), calls.end(), "start vorna.service") != calls.end();
        // The service is started exactly in the cases that give a port as well; the first case,
        // with no port, starts nothing.
        EXPECT_EQ(started, c.server_written) << c.what;
        if (c.server_written) {
            // The server name sits three from the end: for the second case args[6 - 3] is
            // "alerts.example" and the last is "15202".
            EXPECT_EQ(stored("ServerName1"), c.args[c.args.size() - 3]) << c.what;
            EXPECT_EQ(stored("ServerPort1"), c.args.back()) << c.what;
        }
        const auto published = client::ReadPublishedSettings(dir / "client.conf");
        ASSERT_TRUE(published) << c.what;
        // The public file must follow each change of the GUID.
        EXPECT_EQ(published->guid, now) << c.what;
    }
    const std::string unit = ReadFile(dir / "units" / "vorna.service");
    // The written unit restarts always and uses notify-type startup.
    EXPECT_NE(unit.find("\nRestart=always\n"), std::string::npos);
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos);
    // "-servicestart" alone: the service is started, then the program is no service itself.
    systemctl.ClearCalls();
    // With the service reported inactive, -servicestart must issue start as its first systemctl
    // call.
    systemctl.SetState("inactive");
    const auto started = test::Run(ProgramPath("vorna"), {"-servicestart"}, {}, env);
    EXPECT_EQ(started.exit_code, 0);
    EXPECT_NE(started.out.find("VORNA Client service has started successfully.\r\n"),
              std::string::npos)
        << started.out;
    EXPECT_EQ(systemctl.Calls().front(), "start vorna.service");
    const auto removed = test::Run(ProgramPath("vorna"), {"-uninstall"}, {}, env);
    // Uninstall must remove the unit file; the program's output is shown if it stays.
    EXPECT_FALSE(std::filesystem::exists(dir / "units" / "vorna.service")) << removed.out;
}

}  // namespace
}  // namespace vorna::test

namespace vorna::test {
namespace {

// An impostor answers at the server's address with another key: the agent that pinned
// the real key registers nowhere, acknowledges nothing and says so in its event log; the
// real server is heard again once it is back.
TEST(AgentTrustTest, AnImpostorServerIsNeitherHeardNorAnswered) {
    // Three folders keep the real server, the impostor and the agent apart.
    TempDir real_dir;
    TempDir impostor_dir;
    TempDir agent_dir;
    std::string pin;
    std::uint16_t port = 0;
    {
        // The real server runs only inside this scope, long enough to read its key fingerprint and
        // port.
        ForegroundServer real(real_dir.Path());
        pin = real.Fingerprint();
        port = real.Port();
    }
    ForegroundServerOptions options;
    options.settings["Server Port"] = std::to_string(port);
    // The impostor has its own folder, hence its own key, but is set to the same port.
    ForegroundServer impostor(impostor_dir.Path(), options);
    ASSERT_EQ(impostor.Port(), port);
    Agent agent(agent_dir.Path(), port);
    {
        auto store = platform::RegistryStore::Open(agent.StorePath());
        // The real key is pinned in the agent's store before the agent first runs.
        store->OpenKey(platform::kClientKey)->Write("ServerFingerprint", pin);
    }
    agent.Start();
    // Event 17 marks the agent's refusal of the key; the output then names the pinned one.
    ASSERT_TRUE(Eventually([&] { return Count(agent.Events(), 17) >= 1; }, 10s))
        << agent.Process().Output();
    EXPECT_TRUE(agent.Process().WaitForOutput("is not the trusted key " + pin, 5s));
    // An alert the impostor sends reaches nobody: no registration, nothing acknowledged.
    TlsTestPeer manager(port);
    manager.Send(
        "yiky yhgnpk<VORNA><AUTH><USERNAME>admin</USERNAME><PASSWORD>secret"
        "</PASSWORD></AUTH></VORNA>");
    // The impostor itself accepts the manager logon, so the test alert really is sent.
    ASSERT_NE(manager.Receive(5s, "</AUTH>").find("APPROVED"), std::string::npos);
    manager.Send(TestRequest("False evacuation order"));
    // Checked right after the send: the agent never registered with the impostor.
    EXPECT_FALSE(Registered(impostor.StorePath(), agent.Guid()));
    EXPECT_EQ(Count(agent.Events(), 7), 0u);   // never connected as far as it is concerned
    EXPECT_EQ(Count(agent.Events(), 12), 0u);  // nothing shown
    EXPECT_EQ(Count(agent.Events(), 13), 0u);
    agent.Stop();
}

// Without a pin the agent trusts the first key (event 18) and keeps it: another server
// that takes over the address later in the same run is refused (event 17).
TEST(AgentTrustTest, TheFirstKeyIsKeptWithinTheRun) {
    TempDir first_dir;
    TempDir other_dir;
    TempDir agent_dir;
    std::uint16_t port = 0;
    // An optional, so this server can be stopped mid-test with reset().
    std::optional<ForegroundServer> first(std::in_place, first_dir.Path());
    port = first->Port();
    const std::string first_key = first->Fingerprint();
    Agent agent(agent_dir.Path(), port);
    agent.Start();
    // The first key is trusted and stored once the agent registers.
    ASSERT_TRUE(Eventually([&] { return Registered(first->StorePath(), agent.Guid()); }, 10s))
        << agent.Process().Output();
    EXPECT_EQ(Count(agent.Events(), 18), 1u);
    {
        auto store = platform::RegistryStore::Open(agent.StorePath());
        // The stored fingerprint is exactly the first server's.
        EXPECT_EQ(store->OpenKey(platform::kClientKey)->Read("ServerFingerprint"), first_key);
    }
    first.reset();
    ForegroundServerOptions options;
    options.settings["Server Port"] = std::to_string(port);
    // A new folder gives the new server another key on the same port.
    ForegroundServer other(other_dir.Path(), options);
    // Up to 15 seconds, since the agent must first notice the loss and retry.
    ASSERT_TRUE(Eventually([&] { return Count(agent.Events(), 17) >= 1; }, 15s))
        << agent.Process().Output();
    EXPECT_FALSE(Registered(other.StorePath(), agent.Guid()));
    // Still one event 18: the second key was not trusted in its turn.
    EXPECT_EQ(Count(agent.Events(), 18), 1u);
    agent.Stop();
}

}  // namespace
}  // namespace vorna::test
