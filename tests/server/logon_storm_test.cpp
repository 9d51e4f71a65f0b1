// The real vornaserver with domain logons through a real PAM stack (pam_wrapper with
// pam_matrix, and a delay step like a slow domain controller), under a storm of wrong
// passwords from a dozen addresses: a correct logon from another address still gets
// its decision, and a stop does not wait for a logon hanging in PAM.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.hpp"
#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFixtures = fs::path(VORNA_SOURCE_DIR) / "tests/server/fixtures";

// The server's settings and environment for domain logons whose every PAM call first
// runs `delay_script`.
ForegroundServerOptions DomainServer(const TempDir& dir, const std::string& delay_script) {
    const std::string matrix = std::string(VORNA_PAM_MODULE_DIR) + "/pam_matrix.so";
    const std::string passdb = " passdb=" + (kFixtures / "passdb").string();
    WriteFile(dir / "delay.sh", "#!/bin/sh\n" + delay_script + "\n");
    fs::permissions(dir / "delay.sh", fs::perms::owner_all);
    fs::create_directories(dir / "pam");
    WriteFile(dir / "pam" / "vorna", "auth required pam_exec.so quiet " +
                                         (dir / "delay.sh").string() + "\nauth required " + matrix +
                                         passdb + "\naccount required " + matrix + passdb + "\n");
    ForegroundServerOptions options;
    // Its hand-written peers speak plaintext.
    options.settings = {{"AllowPlaintext", "1"},
                        {"Server Port", "0"},
                        {"SenderUsername", "admin"},
                        {"SenderPassword", "secret"},
                        {"EnableDomainAuthentication", "1"},
                        {"DomainName", "corp.example"},
                        {"DomainSecurityGroup", "VORNA Managers"}};
    options.env = {"LD_PRELOAD=" + std::string(VORNA_PAM_WRAPPER) + ":" + VORNA_NSS_WRAPPER,
                   "PAM_WRAPPER=1",
                   "PAM_WRAPPER_SERVICE_DIR=" + (dir / "pam").string(),
                   "NSS_WRAPPER_PASSWD=" + (kFixtures / "passwd").string(),
                   "NSS_WRAPPER_GROUP=" + (kFixtures / "group").string(),
                   "PAM_WRAPPER_DISABLE_DEEPBIND=1",
                   "UID_WRAPPER_DISABLE_DEEPBIND=1",
                   "NSS_WRAPPER_DISABLE_DEEPBIND=1",
                   "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    return options;
}

std::string Logon(const std::string& user, const std::string& password) {
    return "<VORNA>VORNA Client:Version 2.4.6</VORNA><VORNA><AUTH><USERNAME>" + user +
           "</USERNAME><PASSWORD>" + password + "</PASSWORD></AUTH></VORNA>";
}

// Greets from `from`, logs on and returns the answer.
std::string LogOnFrom(std::uint16_t port, const std::string& from, const std::string& user,
                      const std::string& password, std::chrono::seconds wait) {
    TestPeer peer(port, "127.0.0.1", from);
    peer.Send("yiky yhgnpk");
    if (peer.ReceiveExactly(8, 5s) != "Welcome!") {
        return "";
    }
    peer.Send(Logon(user, password));
    return peer.Receive(wait, "</AUTH>");
}

TEST(LogonStorm, ACorrectLogonFromAnotherAddressIsDecidedWithinSeconds) {
    TempDir dir;
    // Each decision leaves a line, so the test can tell decided attempts from refused ones.
    const fs::path decisions = dir / "decisions";
    ForegroundServer server(dir.Path(),
                            DomainServer(dir, "echo >> " + decisions.string() + "; sleep 0.5"));
    std::atomic<bool> storming = true;
    std::atomic<int> attempts = 0;
    std::vector<std::thread> storm;
    for (int address = 2; address <= 13; ++address) {
        for (int connection = 0; connection < 3; ++connection) {
            storm.emplace_back([&, address] {
                const std::string from = "127.0.0." + std::to_string(address);
                while (storming) {
                    try {
                        LogOnFrom(server.Port(), from, "bob", "wrong", 10s);
                        ++attempts;
                    } catch (const std::exception&) {
                    }
                    // Some 1,800 attempts a second in all: the test's own clients must
                    // not take the two cores the server runs on.
                    std::this_thread::sleep_for(20ms);
                }
            });
        }
    }
    // The storm's first burst fills the whole queue before any of its addresses has
    // failed; only once it has been decided (at most 32 attempts) do the storm's
    // addresses count as failing and leave the reserve free. Some more decisions on top
    // make sure of it whatever order the queue took them in.
    const auto decided = [&] {
        const std::string text = fs::exists(decisions) ? ReadFile(decisions) : std::string();
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    EXPECT_TRUE(Eventually([&] { return decided() >= 44; }, 120s))
        << "the storm never got going: " << decided() << " decisions";
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        LogOnFrom(server.Port(), "127.0.0.50", "alice", "alice-domain-pw", 30s);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    storming = false;
    // The stop closes the storm's connections still waiting in the queue.
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().Wait(10s), 0);
    for (auto& thread : storm) {
        thread.join();
    }
    std::cout << "correct logon during the storm decided in " << took.count() << " s ("
              << attempts.load() << " storm attempts)\n";
    RecordProperty("correct_logon_seconds", std::to_string(took.count()));
    EXPECT_NE(answer.find("<AUTH>APPROVED</AUTH>"), std::string::npos) << answer;
    // Behind the storm's 32 attempts of half a second on two threads it would take eight.
    EXPECT_LT(took, 5s);
}

TEST(LogonStorm, AStopDoesNotWaitForALogonHangingInPam) {
    TempDir dir;
    const fs::path mark = dir / "in-pam";
    ForegroundServer server(dir.Path(), DomainServer(dir, "touch " + mark.string() + "; sleep 10"));
    TestPeer peer(server.Port());
    peer.Send("yiky yhgnpk");
    ASSERT_EQ(peer.ReceiveExactly(8, 5s), "Welcome!");
    peer.Send(Logon("alice", "alice-domain-pw"));
    ASSERT_TRUE(Eventually([&] { return fs::exists(mark); }, 10s)) << server.Process().Output();
    const auto start = std::chrono::steady_clock::now();
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().Wait(8s), 0);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::cout << "stop with a logon hanging in PAM took " << took.count() << " s\n";
    EXPECT_LT(took, 5s);
    EXPECT_NE(server.Process().Output().find("without waiting for the logons"), std::string::npos);
}

}  // namespace
}  // namespace vorna::test
