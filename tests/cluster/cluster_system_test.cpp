// Three real vornaserver processes joined through a real three-node NATS JetStream
// cluster on loopback, with agents on the real client connection: alerts from one server
// reach every server's agents once and come back in the origin's report, agents move when
// their server dies, NATS nodes die and restart without an alert lost or doubled, and a
// directory command at one server reaches the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/connection/server_connection.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/nats_cluster.hpp"
#include "tests/support/recording_notifier.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;
namespace proto = vorna::protocol;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// An agent on the real connection library: registers, keeps every alert it gets and
// acknowledges it, and moves along its server list as a real agent does.
class Agent {
  public:
    Agent(std::string name, const std::vector<std::uint16_t>& ports) : name_(std::move(name)) {
        client::ConnectionOptions options;
        options.server_name = "127.0.0.1";
        options.server_port = ports.front();
        for (std::size_t i = 1; i < ports.size(); ++i) {
            options.more_servers.push_back({.name = "127.0.0.1", .port = ports[i]});
        }
        options.retry_wait = 250ms;
        client::DispatchHooks hooks;
        hooks.on_message = [this](const std::string& message) { OnMessage(message); };
        proto::Registration registration;
        registration.guid = Guid(name_);
        registration.computer_name = name_;
        const std::string opening = proto::BuildRegistration(registration);
        connection_ = std::make_unique<client::ServerConnection>(
            options, [opening] { return opening; }, std::move(hooks), nullptr, notifier_, trace_);
        connection_->SetSessionListener([this] {
            std::lock_guard lock(mutex_);
            ++sessions_;
        });
        connection_->Start();
    }
    ~Agent() { connection_->Stop(); }

    // Times the text arrived in an alert.
    std::size_t Seen(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::size_t times = 0;
        for (const auto& [session, alerts] : alerts_) {
            times += Count(alerts, text);
        }
        return times;
    }
    // The most times the text arrived within one session. An alert that comes again in a
    // later session is delivered again by design (its acknowledgement may have gone with
    // the old connection; a real agent shows it once, by its MessageID); twice in one
    // session is a doubling.
    std::size_t MostInOneSession(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::size_t most = 0;
        for (const auto& [session, alerts] : alerts_) {
            most = std::max(most, Count(alerts, text));
        }
        return most;
    }
    int Sessions() {
        std::lock_guard lock(mutex_);
        return sessions_;
    }
    bool Connected() const { return connection_->Connected(); }
    const std::string& Name() const { return name_; }

  private:
    static std::string Guid(const std::string& name) {
        std::string guid;
        for (const char c : name) {
            guid += "0123456789abcdef"[static_cast<unsigned char>(c) % 16];
        }
        return std::string(32 - guid.size(), 'a') + guid;
    }

    void OnMessage(const std::string& message) {
        const auto id = proto::ExtractValue(message, proto::element::kMessageId);
        if (!id) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            alerts_[sessions_] += message;
        }
        connection_->Send(proto::BuildAcknowledgement(*id, 1));
    }

    std::string name_;
    RecordingNotifier notifier_;
    std::ostringstream trace_text_;
    client::TraceOutput trace_{trace_text_};
    std::unique_ptr<client::ServerConnection> connection_;
    std::mutex mutex_;
    std::map<int, std::string> alerts_;  // by session
    int sessions_ = 0;
};

// A logged-on manager on one server.
class Manager {
  public:
    explicit Manager(std::uint16_t port) : peer_(port) {
        peer_.Send(std::string(proto::kGreeting));
        peer_.Send(*proto::BuildAuthRequest("admin", "secret"));
        Read(proto::kAuthApproved, 10s);
    }
    // Waits for the text; true when it came.
    bool Read(std::string_view text, std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (received_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                return false;
            }
            received_ += peer_.Receive(std::min<std::chrono::milliseconds>(left, 100ms), text);
        }
        return true;
    }
    void SendAlert(const std::string& text) {
        proto::AlertRequest alert;
        alert.broadcast_all = true;
        alert.message = text;
        alert.timer = "-1";
        peer_.Send(*proto::BuildBroadcastRequest(alert));
    }
    void Send(const std::string& bytes) { peer_.Send(bytes); }
    const std::string& Received() const { return received_; }

  private:
    TestPeer peer_;
    std::string received_;
};

class ClusterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nats_ = std::make_unique<NatsCluster>(folder_ / "nats");
        for (int i = 0; i < 3; ++i) {
            ports_.push_back(FreeLoopbackPort());
        }
        servers_.resize(3);
        for (int i = 0; i < 3; ++i) {
            StartServer(i);
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(servers_[i]->Process().WaitForOutput("Cluster: streams ready", 60s))
                << servers_[i]->Process().Output();
        }
    }

    void StartServer(int i) {
        const auto folder = folder_ / ("server-" + std::string(1, static_cast<char>('a' + i)));
        std::filesystem::create_directories(folder);
        ForegroundServerOptions options;
        options.settings = {{"Server Port", std::to_string(ports_[i])},
                            {"SenderUsername", "admin"},
                            {"SenderPassword", "secret"},
                            {"ClusterUrl", nats_->Urls()},
                            {"ClusterNode", std::string(1, static_cast<char>('a' + i))},
                            // The test's agents and managers are plaintext peers.
                            {"AllowPlaintext", "1"}};
        servers_[i] = std::make_unique<ForegroundServer>(folder, options);
    }

    // Two agents per server, each listing its own server first, then the others.
    void StartAgents() {
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint16_t> list{ports_[i], ports_[(i + 1) % 3],
                                                  ports_[(i + 2) % 3]};
            for (int k = 0; k < 2; ++k) {
                agents_.push_back(std::make_unique<Agent>(
                    "agent-" + std::string(1, static_cast<char>('a' + i)) + std::to_string(k),
                    list));
            }
        }
        ASSERT_TRUE(Eventually(
            [&] {
                for (auto& agent : agents_) {
                    if (agent->Sessions() < 1) {
                        return false;
                    }
                }
                return true;
            },
            20s));
    }

    bool EveryAgentSaw(const std::string& text, std::chrono::milliseconds wait) {
        return Eventually(
            [&] {
                for (auto& agent : agents_) {
                    if (agent->Seen(text) < 1) {
                        return false;
                    }
                }
                return true;
            },
            wait);
    }

    void ExpectEachOnce(const std::vector<std::string>& texts) {
        for (auto& agent : agents_) {
            for (const auto& text : texts) {
                EXPECT_EQ(agent->MostInOneSession(text), 1u)
                    << agent->Name() << " " << text << " (" << agent->Seen(text) << " times in "
                    << agent->Sessions() << " sessions)";
                if (agent->Seen(text) > 1) {
                    std::cout << agent->Name() << ": \"" << text
                              << "\" delivered again in a later session\n";
                }
            }
        }
    }

    TempDir folder_;
    std::unique_ptr<NatsCluster> nats_;
    std::vector<std::uint16_t> ports_;
    std::vector<std::unique_ptr<ForegroundServer>> servers_;
    std::vector<std::unique_ptr<Agent>> agents_;
};

TEST_F(ClusterTest, AlertAtOneServerReachesEveryServersAgentsOnceAndItsReportCoversThem) {
    StartAgents();
    Manager manager(ports_[0]);
    manager.SendAlert("Evacuate hall one");
    ASSERT_TRUE(EveryAgentSaw("Evacuate hall one", 20s));
    // Alerts keep their order in the stream: once the next one is everywhere, a doubled
    // first one would have come already.
    manager.SendAlert("Hall one is clear");
    ASSERT_TRUE(EveryAgentSaw("Hall one is clear", 20s));
    ExpectEachOnce({"Evacuate hall one", "Hall one is clear"});

    // The origin's report names the agents of every server.
    ASSERT_TRUE(manager.Read("</REPORT>", 20s)) << manager.Received();
    const std::string report = manager.Received().substr(manager.Received().find("<REPORT>"));
    for (auto& agent : agents_) {
        EXPECT_NE(report.find(agent->Name()), std::string::npos) << agent->Name() << "\n" << report;
    }

    // Every server's client list holds the agents registered at the others.
    ASSERT_TRUE(Eventually(
        [&] {
            Manager at_c(ports_[2]);
            return at_c.Read("agent-a1", 10s) &&
                   at_c.Received().find("agent-b0") != std::string::npos;
        },
        60s));
    agents_.clear();
}

TEST_F(ClusterTest, AgentsOfAKilledServerMoveWithinTenSecondsAndGetTheNextAlert) {
    StartAgents();
    servers_[1]->Process().Signal(SIGKILL);
    servers_[1]->Process().Wait(10s);
    const auto killed = std::chrono::steady_clock::now();
    // agents 2 and 3 were on server b: each opens a second session elsewhere.
    ASSERT_TRUE(Eventually(
        [&] { return agents_[2]->Sessions() >= 2 && agents_[3]->Sessions() >= 2; }, 10s));
    std::cout << "[ figures ] agents moved after "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           killed)
                     .count()
              << " ms\n";
    Manager manager(ports_[0]);
    manager.SendAlert("Fire in block two");
    ASSERT_TRUE(EveryAgentSaw("Fire in block two", 20s));
    ExpectEachOnce({"Fire in block two"});
    agents_.clear();
}

TEST_F(ClusterTest, NoAlertIsLostOrDoubledWhileNatsNodesDieAndRestart) {
    StartAgents();
    Manager manager(ports_[0]);
    std::vector<std::string> texts;
    auto send = [&](int n) {
        texts.push_back("Drill step " + std::to_string(n) + ".");
        manager.SendAlert(texts.back());
    };
    int n = 0;
    // One node down: the stream keeps two copies and goes on.
    nats_->Kill(2);
    send(++n);
    send(++n);
    ASSERT_TRUE(EveryAgentSaw(texts.back(), 30s));
    nats_->Start(2);
    // Every node restarted in turn while alerts go out.
    for (int node = 0; node < 3; ++node) {
        nats_->Kill(node);
        send(++n);
        nats_->Start(node);
        send(++n);
    }
    for (const auto& text : texts) {
        ASSERT_TRUE(EveryAgentSaw(text, 60s)) << text;
    }
    ExpectEachOnce(texts);
    agents_.clear();
}

TEST_F(ClusterTest, DirectoryCommandAtOneServerReachesTheManagersOfAnother) {
    Manager at_a(ports_[0]);
    Manager at_c(ports_[2]);
    const auto sent = std::chrono::steady_clock::now();
    at_c.Send(
        "<VORNA><DATA><UPDATE><CANNED><CANNEDNAME>Gas leak</CANNEDNAME><CANNEDMESSAGE>"
        "Leave by the east doors</CANNEDMESSAGE></CANNED></UPDATE></DATA></VORNA>");
    ASSERT_TRUE(at_a.Read("Leave by the east doors", 10s)) << at_a.Received();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    // A figure to read, not a bound: speed is for the benchmarks, a loaded machine is slow.
    std::cout << "[ figures ] directory change seen at another server after " << ms << " ms\n";

    // A server that joins later, or was down, takes the whole history from its consumer.
    servers_[1]->Process().Signal(SIGKILL);
    servers_[1]->Process().Wait(10s);
    at_c.Send(
        "<VORNA><DATA><UPDATE><CANNED><CANNEDNAME>Storm</CANNEDNAME><CANNEDMESSAGE>"
        "Stay inside</CANNEDMESSAGE></CANNED></UPDATE></DATA></VORNA>");
    ASSERT_TRUE(at_a.Read("Stay inside", 10s));
    StartServer(1);
    ASSERT_TRUE(servers_[1]->Process().WaitForOutput("Cluster: streams ready", 60s));
    ASSERT_TRUE(Eventually(
        [&] {
            Manager at_b(ports_[1]);
            return at_b.Read("Stay inside", 10s) &&
                   at_b.Received().find("Leave by the east doors") != std::string::npos;
        },
        60s));
}

}  // namespace
}  // namespace vorna::test
