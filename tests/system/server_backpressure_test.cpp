// The real vornaserver against a peer that never reads: what the server holds for it
// stays near the outbound bound (16 MiB), read from /proc, and the server serves on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tests/support/foreground_server.hpp"
#include "tests/support/test_peer.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// Peak resident memory of a process, in bytes.
std::size_t PeakResident(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stoul(line.substr(6)) * 1024;  // in kB
        }
    }
    throw std::runtime_error("no VmHWM for " + std::to_string(pid));
}

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks wait in the sanitizer's quarantine and would count as the queue's.
constexpr const char* kSanitizerOptions = "quarantine_size_mb=0";
#endif

TEST(ServerBackpressure, GreetingFloodFromAPeerThatNeverReadsStaysNearTheBound) {
    TempDir folder;
#if defined(__SANITIZE_ADDRESS__)
    const char* old = std::getenv("ASAN_OPTIONS");
    ScopedEnv options("ASAN_OPTIONS",
                      old ? std::string(old) + ":" + kSanitizerOptions : kSanitizerOptions);
#endif
    ForegroundServer server(folder.Path());
    const int pid = server.Process().Pid();
    const std::size_t before = PeakResident(pid);

    // Each greeting draws an 8-byte answer that waits in the queue: counted by its text
    // alone, the bound would let the queue grow to millions of entries.
    TestPeer flooder(server.Port());
    std::string batch;
    for (int i = 0; i < 700; ++i) {
        batch += "yiky yhgnpk";
    }
    std::size_t sent = 0;
    bool dropped = false;
    while (!dropped && sent < (400u << 20)) {
        try {
            flooder.Send(batch);
            sent += batch.size();
        } catch (const std::runtime_error&) {
            dropped = true;  // reset by the server
        }
    }
    EXPECT_TRUE(dropped || flooder.WaitClosed(10s)) << "never dropped after " << sent << " bytes";

    const std::size_t growth = PeakResident(pid) - before;
#if !defined(__SANITIZE_THREAD__)  // whose shadow memory grows with every byte touched
    constexpr std::size_t kBound = 16u << 20;
    EXPECT_LT(growth, kBound + kBound / 2)
        << "server grew by " << growth << " bytes; flood " << sent;
#endif
    std::cout << "[ figures ] peak growth " << (growth >> 10) << " KiB for " << sent
              << " bytes of greetings\n";

    TestPeer other(server.Port());
    other.Send("yiky yhgnpk");
    EXPECT_EQ(other.ReceiveExactly(8, 5s), "Welcome!");
}

}  // namespace
}  // namespace vorna::test
