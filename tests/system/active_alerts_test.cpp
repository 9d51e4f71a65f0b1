// Alerts that reach whoever comes later, and the report of who has not seen them, on the
// real vornaserver with simulated agents: late connections get the alert with the time
// left, a restart keeps it, a clear ends it for everybody, and the report names every
// targeted client in its state at each step.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/delivery_forms.hpp"
#include "common/leading_int.hpp"
#include "common/message_forms.hpp"
#include "common/message_framer.hpp"
#include "common/protocol_tags.hpp"
#include "common/tag_value.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
namespace proto = vorna::protocol;

// A peer whose messages are cut by the client framer, however they arrive.
class FramedPeer {
  public:
    explicit FramedPeer(std::uint16_t port) : peer_(port) {}

    void Send(std::string_view bytes) { peer_.Send(bytes); }

    // The next message that holds `wanted`; nullopt when none came within the wait.
    std::optional<std::string> Next(std::string_view wanted, std::chrono::milliseconds wait = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            std::string message;
            while (framer_.Next(message) == proto::MessageFramer::Result::kMessage) {
                if (message.find(wanted) != std::string::npos) {
                    return message;
                }
                seen_.push_back(message);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            framer_.Append(peer_.Receive(std::min(left, 200ms)));
        }
    }
    // Messages passed over by Next.
    const std::vector<std::string>& Seen() const { return seen_; }

  private:
    TestPeer peer_;
    proto::MessageFramer framer_ = proto::MessageFramer::ForClient();
    std::vector<std::string> seen_;
};

// A simulated agent: greets, identifies and registers under its GUID.
class Agent {
  public:
    Agent(std::uint16_t port, const std::string& guid, const std::string& name)
        : peer(port), guid_(guid), name_(name) {
        peer.Send(proto::kGreeting);
        EXPECT_TRUE(peer.Next(proto::kWelcome));
        peer.Send(proto::kClientIdentityLine);
        Register();
    }
    void Register() {
        proto::Registration registration;
        registration.guid = guid_;
        registration.computer_name = name_;
        registration.user_name = "user-" + name_;
        peer.Send(proto::BuildRegistration(registration));
    }
    // The next alert it receives; nullopt when none came.
    std::optional<std::string> Alert(std::chrono::milliseconds wait = 10s) {
        return peer.Next(proto::kEndMarker, wait);
    }
    // True when no alert arrives before the server answers a greeting sent now: the
    // server handles one connection's messages in order.
    bool NoAlertPending() {
        peer.Send(proto::kGreeting);
        const auto welcome = peer.Next(proto::kWelcome);
        for (const std::string& message : peer.Seen()) {
            if (message.find(proto::kEndMarker) != std::string::npos) {
                return false;
            }
        }
        return welcome.has_value();
    }

    FramedPeer peer;

  private:
    std::string guid_;
    std::string name_;
};

std::string MessageIdOf(const std::string& wrapped) {
    return std::string(proto::ExtractValue(wrapped, proto::element::kMessageId).value_or(""));
}

int TimerOf(const std::string& wrapped) {
    return LeadingInt(proto::ExtractValue(wrapped, proto::element::kAlertTimer).value_or(""));
}

class Manager {
  public:
    explicit Manager(std::uint16_t port) : peer(port) {
        peer.Send(proto::kGreeting);
        peer.Send(proto::kClientIdentityLine);
        peer.Send(*proto::BuildAuthRequest("admin", "secret"));
        EXPECT_TRUE(peer.Next("<AUTH>APPROVED</AUTH>"));
    }
    void SendAlert(const proto::AlertRequest& request) {
        peer.Send(*proto::BuildBroadcastRequest(request));
        EXPECT_TRUE(peer.Next("Broadcasting complete."));
    }
    void Clear() {
        peer.Send(proto::BuildClearRequest());
        EXPECT_TRUE(peer.Next("Broadcasting complete."));
    }
    // GUID -> state, from the server's report of the alert (empty id: the latest).
    std::map<std::string, std::string> States(const std::string& id, proto::ReportPart* whole) {
        peer.Send(*proto::BuildReportRequest(id));
        proto::ReportAssembler assembler;
        for (;;) {
            const auto message = peer.Next("<ALERTREPORT>");
            if (!message) {
                ADD_FAILURE() << "no report";
                return {};
            }
            const auto part = proto::ParseReportPart(*message);
            if (part && assembler.Add(*part)) {
                break;
            }
        }
        if (whole != nullptr) {
            *whole = assembler.Result();
        }
        std::map<std::string, std::string> states;
        std::istringstream lines(assembler.Result().details);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) {
                fields.push_back(cell);
            }
            if (fields.size() >= 4 && fields[1] != "GUID") {
                states[fields[1]] = fields[3];
            }
        }
        return states;
    }
    // Waits until the report shows exactly `expected`.
    bool ReportShows(const std::string& id, const std::map<std::string, std::string>& expected) {
        std::map<std::string, std::string> last;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            last = States(id, nullptr);
            if (last == expected) {
                return true;
            }
        }
        for (const auto& [guid, state] : last) {
            ADD_FAILURE() << guid << ": " << state;
        }
        return false;
    }

    FramedPeer peer;
};

// vornasender -report: exit code and everything it wrote.
std::pair<std::optional<int>, std::string> SenderReport(const TempDir& dir, std::uint16_t port,
                                                        const std::string& id) {
    ChildProcess sender(ProgramPath("vornasender"),
                        {"-report", id, "-server", "127.0.0.1", "-port", std::to_string(port),
                         "-username", "admin", "-password", "secret"},
                        dir.Path() / ("report-" + id + ".txt"));
    const auto code = sender.Wait(30s);
    return {code, sender.Output()};
}

std::string Guid(char c) {
    return std::string(32, c);
}

proto::AlertRequest Alert(int seconds, bool exercise = false) {
    proto::AlertRequest request;
    request.broadcast_all = true;
    request.message = "Gas leak in building B";
    request.level = 5;
    request.sound = 5;
    request.timer = std::to_string(seconds);
    request.exercise = exercise;
    return request;
}

TEST(ActiveAlertsTest, LateAgentsRestartAndClearAsTheReportShows) {
    TempDir dir;
    auto server = std::make_unique<ForegroundServer>(dir.Path());
    const std::string a = Guid('a'), b = Guid('b'), c = Guid('c'), d = Guid('d');

    // c has been seen before and is off now.
    {
        Agent once(server->Port(), c, "C");
        EXPECT_TRUE(once.NoAlertPending());
    }
    Agent agent_a(server->Port(), a, "A");
    Agent agent_b(server->Port(), b, "B");
    ASSERT_TRUE(agent_a.NoAlertPending() && agent_b.NoAlertPending());

    Manager manager(server->Port());
    manager.SendAlert(Alert(300, true));
    const auto to_a = agent_a.Alert();
    ASSERT_TRUE(to_a);
    const std::string id = MessageIdOf(*to_a);
    ASSERT_TRUE(agent_b.Alert());
    EXPECT_TRUE(manager.ReportShows(id, {{a, "sent"}, {b, "sent"}, {c, "not connected"}}));

    agent_a.peer.Send(proto::BuildEnvelopedAcknowledgement(id, 1));
    agent_b.peer.Send(proto::BuildAlertOutcome(id, proto::kOutcomeNoSession, "nobody is on"));
    EXPECT_TRUE(manager.ReportShows(id, {{a, "shown"}, {b, "no session"}, {c, "not connected"}}));

    // c comes back: the alert with the time left.
    Agent agent_c(server->Port(), c, "C");
    const auto to_c = agent_c.Alert();
    ASSERT_TRUE(to_c);
    EXPECT_EQ(MessageIdOf(*to_c), id);
    EXPECT_GT(TimerOf(*to_c), 0);
    EXPECT_LE(TimerOf(*to_c), 300);
    EXPECT_TRUE(proto::Contains(*to_c, "<AlertExercise>1</AlertExercise>"));
    agent_c.peer.Send(proto::BuildEnvelopedAcknowledgement(id, 1));

    // Somebody logs on at b: the agent registers again and gets it once more.
    agent_b.Register();
    ASSERT_TRUE(agent_b.Alert());
    agent_b.peer.Send(proto::BuildEnvelopedAcknowledgement(id, 1));
    // A refresh of a that has it on screen brings nothing.
    agent_a.Register();
    EXPECT_TRUE(agent_a.NoAlertPending());
    proto::ReportPart whole;
    manager.States(id, &whole);
    EXPECT_TRUE(whole.exercise);
    EXPECT_EQ(whole.details.rfind(proto::kExerciseLine, 0), 0u);
    EXPECT_TRUE(manager.ReportShows(id, {{a, "shown"}, {b, "shown"}, {c, "shown"}}));
    const auto [code, printed] = SenderReport(dir, server->Port(), id);
    EXPECT_EQ(code, 0) << printed;
    for (const auto& [guid, name] : {std::pair{a, "A"}, {b, "B"}, {c, "C"}}) {
        EXPECT_TRUE(std::regex_search(
            printed, std::regex(std::string(name) + "\t" + guid + "\tuser-" + name + "\tshown\t")))
            << printed;
    }

    // A restart keeps the alert and who has seen it; a client never seen before gets it
    // on its first contact.
    server.reset();
    server = std::make_unique<ForegroundServer>(dir.Path());
    Agent agent_d(server->Port(), d, "D");
    const auto to_d = agent_d.Alert();
    ASSERT_TRUE(to_d);
    EXPECT_EQ(MessageIdOf(*to_d), id);
    EXPECT_LE(TimerOf(*to_d), 300);

    // The clear ends it everywhere: nobody gets it afterwards.
    Manager after_restart(server->Port());
    agent_d.peer.Send(proto::BuildEnvelopedAcknowledgement(id, 1));
    EXPECT_TRUE(
        after_restart.ReportShows(id, {{a, "shown"}, {b, "shown"}, {c, "shown"}, {d, "shown"}}));
    after_restart.Clear();
    EXPECT_TRUE(after_restart.ReportShows(
        id, {{a, "cleared"}, {b, "cleared"}, {c, "cleared"}, {d, "cleared"}}));
    Agent agent_e(server->Port(), Guid('e'), "E");
    EXPECT_TRUE(agent_e.NoAlertPending());

    // The audit trail has the end with its counts.
    EXPECT_TRUE(Eventually([&] {
        const std::string log = ReadFile(server->EventLogPath());
        return log.find("The VORNA alert [" + id + "] has ended (cleared).") != std::string::npos;
    }));
    const std::string log = ReadFile(server->EventLogPath());
    // The file form writes a tab inside an event's text as "\t".
    EXPECT_NE(log.find("Recipients:\\t\\t4"), std::string::npos) << log;
    EXPECT_NE(log.find("Cleared:\\t\\t4"), std::string::npos) << log;
    EXPECT_NE(log.find("Not connected:\\t\\t0"), std::string::npos) << log;
    EXPECT_NE(log.find("VORNA_MESSAGE_ID=" + id), std::string::npos) << log;
}

TEST(ActiveAlertsTest, AnAlertEndsWhenItsTimeIsUpAndUnknownReportsSaySo) {
    TempDir dir;
    ForegroundServer server(dir.Path());
    Agent agent(server.Port(), Guid('a'), "A");
    ASSERT_TRUE(agent.NoAlertPending());
    Manager manager(server.Port());
    manager.SendAlert(Alert(2));
    const auto alert = agent.Alert();
    ASSERT_TRUE(alert);
    const std::string id = MessageIdOf(*alert);
    proto::ReportPart whole;
    EXPECT_TRUE(Eventually([&] {
        manager.States(id, &whole);
        return whole.state == proto::kReportEnded;
    }));
    EXPECT_FALSE(whole.exercise);
    // Over: a late agent gets nothing, and the report stays.
    Agent late(server.Port(), Guid('b'), "B");
    EXPECT_TRUE(late.NoAlertPending());
    EXPECT_EQ(manager.States(id, nullptr),
              (std::map<std::string, std::string>{{Guid('a'), "sent"}}));

    manager.States("20000101000000-0001", &whole);
    EXPECT_EQ(whole.state, proto::kReportUnknown);
    EXPECT_EQ(SenderReport(dir, server.Port(), "20000101000000-0001").first, 6);
    // Only approved connections may ask.
    agent.peer.Send(*proto::BuildReportRequest(id));
    EXPECT_TRUE(agent.NoAlertPending());
    for (const std::string& message : agent.peer.Seen()) {
        EXPECT_EQ(message.find("<ALERTREPORT>"), std::string::npos);
    }
}

}  // namespace
}  // namespace vorna::test
