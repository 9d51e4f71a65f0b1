// The agent as the service joins it, with the real display process on two X servers (a
// console and a remote session, both of the account "nobody"), the real vornaserver on
// loopback behind a relay that records what the agent says, and a manager: one alert
// puts a window on each screen, owned by a process of that user; it is acknowledged
// once and the report holds this agent once; the text arrives whole; a clear command
// ends both windows; "-displayalertnow" started by hand shows nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "client/agent/agent.hpp"
#include "platform/eventlog.hpp"
#include "platform/registry.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "tests/client/byte_relay.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_sessions.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/manager_peer.hpp"
#include "tests/support/screenshot.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/xvfb_server.hpp"

namespace vorna::client {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace proto = vorna::protocol;

constexpr unsigned kNobody = 65534;

using test::Eventually;

// The viewable top-level windows of an X display, each with the pid that owns it.
std::vector<int> WindowOwners(const std::string& display) {
    std::vector<int> owners;
    const auto tree = test::Run("/usr/bin/xwininfo", {"-display", display, "-root", "-children"});
    static const std::regex id_pattern("^\\s+(0x[0-9a-f]+) ");
    std::istringstream lines(tree.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, id_pattern)) {
            continue;
        }
        const std::string id = match[1];
        const auto info = test::Run("/usr/bin/xwininfo", {"-display", display, "-id", id});
        if (info.out.find("Map State: IsViewable") == std::string::npos) {
            continue;
        }
        const auto prop =
            test::Run("/usr/bin/xprop", {"-display", display, "-id", id, "_NET_WM_PID"});
        std::smatch pid;
        if (std::regex_search(prop.out, pid, std::regex("= ([0-9]+)"))) {
            owners.push_back(std::stoi(pid[1]));
        }
    }
    return owners;
}

unsigned UidOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            return static_cast<unsigned>(std::stoul(line.substr(4)));
        }
    }
    return ~0u;
}

// The event-log file's form of a text: the last field of its line.
std::string Escaped(const std::string& text) {
    const std::string line = platform::FormatEventLine("", platform::EventType::Information, 0,
                                                       platform::EventTextLines(text));
    return line.substr(line.rfind('\t') + 1);
}

// The share of a picture's pixels in the pure red of the level 5 banners.
double RedShare(const fs::path& picture) {
    const auto share = test::Run(
        "/usr/bin/convert", {picture.string(), "-fill", "black", "+opaque", "red", "-fill", "white",
                             "-opaque", "red", "-format", "%[fx:mean]", "info:"});
    return share.exit_code == 0 ? std::atof(share.out.c_str()) : 0.0;
}

TEST(SessionWindowsTest, OneAlertShowsAWindowInEachSessionUntilCleared) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the launch as another user needs root";
    }
    test::XvfbServer console_screen({"1024x768x24"});
    test::XvfbServer remote_screen({"1024x768x24"});
    ASSERT_FALSE(console_screen.Display().empty());
    ASSERT_FALSE(remote_screen.Display().empty());

    test::TempDir dir;
    fs::permissions(dir.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path log = dir / "agent-events.log";
    test::WriteFile(log, "");
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read |
                             fs::perms::others_write);
    test::ScopedEnv log_env("VORNA_EVENTLOG", log.string());
    test::ForegroundServer server(dir / "server");
    test::ByteRelay relay(server.Port(), /*tls=*/true);
    {
        auto store = platform::RegistryStore::Open(dir / "agent.db");
        auto key = store->CreateKey(platform::kClientKey);
        key->Write("ServerName1", "127.0.0.1");
        key->Write("ServerPort1", std::to_string(relay.Port()));
    }
    test::ScopedEnv store_env("VORNA_STORE", (dir / "agent.db").string());
    test::ScopedEnv published_env("VORNA_CLIENT_CONF", (dir / "client.conf").string());

    test::FakeSessions sessions;
    for (const auto* display : {&console_screen.Display(), &remote_screen.Display()}) {
        platform::UserSession session;
        session.console = display == &console_screen.Display();
        session.id = session.console ? "1" : "7";
        session.uid = kNobody;
        session.display_environment = {"DISPLAY=" + *display};
        sessions.sessions.push_back(session);
    }
    std::ostringstream trace_text;
    std::ostringstream notices;
    Agent agent(trace_text, notices, {&sessions, test::ProgramPath("vorna")});
    ASSERT_NE(agent.Sessions(), nullptr);
    const auto& presenter = *agent.Sessions();
    agent.Start();
    // A broadcast that overtook the registration would come again after it.
    const std::string guid = agent.Settings().guid;
    ASSERT_FALSE(guid.empty());
    ASSERT_TRUE(Eventually(
        [&] {
            auto store = platform::RegistryStore::Open(server.StorePath());
            auto key = store->OpenKey(std::string(platform::kServerKey) + "\\Clients\\" + guid);
            return key && key->Read("GUID") == guid;
        },
        10s))
        << trace_text.str();

    test::ManagerPeer manager(server.Port());
    // Quotes, line breaks and 1,023 characters: the window gets them all.
    std::string message =
        "Shelter in place: \"Building 2\" and 'Lab C'.\r\nDo not use the lifts.\r\n";
    message += std::string(1023 - message.size(), 'z');
    proto::AlertRequest request;
    request.broadcast_all = true;
    request.message = message;
    request.level = 5;
    request.sound = 7;
    request.timer = "300";
    manager.SendRaw(*proto::BuildBroadcastRequest(request));

    ASSERT_TRUE(Eventually([&] { return presenter.Table().Count() == 2; }, 10s))
        << trace_text.str();
    const auto pids = presenter.Table().Pids();
    for (const auto* display : {&console_screen.Display(), &remote_screen.Display()}) {
        ASSERT_TRUE(Eventually(
            [&] {
                const auto owners = WindowOwners(*display);
                return std::any_of(owners.begin(), owners.end(), [&](int pid) {
                    return std::find(pids.begin(), pids.end(), pid) != pids.end() &&
                           UidOf(pid) == kNobody;
                });
            },
            20s))
            << "no alert window of user nobody on " << *display << "\n"
            << trace_text.str();
    }
    // A picture of each screen with its banners lit: the red ALERT pair of level 5.
    for (const auto& [name, display] :
         {std::pair{"console", console_screen.Display()}, {"remote", remote_screen.Display()}}) {
        const auto path = test::ScreenshotPath("sessions", name);
        EXPECT_TRUE(Eventually(
            [&] {
                const auto shot = test::Run(
                    "/usr/bin/import", {"-display", display, "-window", "root", path.string()});
                return shot.exit_code == 0 && RedShare(path) > 0.001;
            },
            10s, 50ms))
            << "no lit banner on " << display;
    }

    const auto details = manager.NextReport(15s);
    ASSERT_TRUE(details);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = details->find(guid, at)) != std::string::npos; ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << *details;
    // One acknowledgement, as a broadcast shown in a window.
    const std::string said = relay.FromAgent();
    std::size_t acknowledgements = 0;
    for (std::size_t at = 0; (at = said.find("<STATUS>", at)) != std::string::npos; ++at) {
        ++acknowledgements;
    }
    EXPECT_EQ(acknowledgements, 1u) << said;
    EXPECT_NE(said.find("<ALERTSTYLE>1</ALERTSTYLE>"), std::string::npos) << said;
    // Event 12 from the agent and from each display process, each with the whole text.
    const std::string escaped = Escaped(message);
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string text = test::ReadFile(log);
            std::size_t whole = 0;
            for (std::size_t at = 0; (at = text.find(escaped, at)) != std::string::npos; ++at) {
                ++whole;
            }
            return whole == 3;
        },
        10s))
        << test::ReadFile(log);

    // The clear command ends both windows.
    manager.SendRaw(proto::BuildClearRequest());
    EXPECT_TRUE(presenter.Table().WaitUntilEmpty(15s)) << trace_text.str();
    for (const auto* display : {&console_screen.Display(), &remote_screen.Display()}) {
        const auto owners = WindowOwners(*display);
        for (int pid : pids) {
            EXPECT_EQ(std::count(owners.begin(), owners.end(), pid), 0) << *display;
        }
    }
    const std::string events_text = test::ReadFile(log);
    EXPECT_NE(events_text.find("\t16\t"), std::string::npos);
    EXPECT_EQ(events_text.find("\t14\t"), std::string::npos);
    EXPECT_EQ(events_text.find("\t15\t"), std::string::npos);

    // Started by hand, the display process shows nothing.
    const auto by_hand =
        test::Run(test::ProgramPath("vorna"), {"-displayalertnow", "<VORNA>" + message}, "",
                  {"DISPLAY=" + console_screen.Display(), "VORNA_EVENTLOG=" + log.string()});
    EXPECT_EQ(by_hand.exit_code, 1);
    EXPECT_TRUE(WindowOwners(console_screen.Display()).empty());
    agent.Stop();
}

}  // namespace
}  // namespace vorna::client
