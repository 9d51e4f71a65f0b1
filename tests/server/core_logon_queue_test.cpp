// The logon queue under a storm: addresses without a recent failure go first and keep
// a share of the queue, refusals are reported once an interval, and a stop does not
// wait for a logon that hangs.
#include "server/core/logon_queue.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vorna::test {
namespace {

using namespace std::chrono_literals;

// Runs the loop until `done` holds or five seconds have passed.
bool RunUntil(asio::io_context& io, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(10ms);
    }
    return done();
}

TEST(LogonQueueFairness, AddressesWithoutFailuresGoFirstAndKeepTheirShare) {
    asio::io_context io;
    std::ostringstream trace_out;
    const server::Trace trace(1, trace_out);
    std::vector<server::LogonRefusals> reports;
    server::LogonQueue queue(
        io, trace,
        {.threads = 1, .capacity = 4, .per_address = 3, .reserved = 1, .report_interval = 50ms},
        [&reports](const server::LogonRefusals& r) { reports.push_back(r); });
    std::mutex mutex;
    std::vector<std::string> order;
    const auto decide = [&](std::string who, bool approve) {
        return [&, who, approve] {
            std::lock_guard lock(mutex);
            order.push_back(who);
            return approve;
        };
    };
    int decided = 0;
    const auto done = [&decided](bool) { ++decided; };

    // 192.0.2.7 fails once: from now on it is a failing address.
    ASSERT_TRUE(queue.Submit("192.0.2.7", decide("storm 0", false), done));
    ASSERT_TRUE(RunUntil(io, [&] { return decided == 1; }));

    // Hold the only logon thread.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(queue.Submit(
        "198.51.100.1",
        [released] {
            released.wait();
            return true;
        },
        done));
    // The failing address may fill the queue only up to its reserved share.
    EXPECT_TRUE(queue.Submit("192.0.2.7", decide("storm 1", false), done));
    EXPECT_TRUE(queue.Submit("192.0.2.7", decide("storm 2", false), done));
    EXPECT_FALSE(queue.Submit("192.0.2.7", decide("storm 3", false), done));
    // An address without failures still gets in, and is decided first.
    EXPECT_TRUE(queue.Submit("203.0.113.5", decide("clean", true), done));
    EXPECT_FALSE(queue.Submit("192.0.2.8", decide("full", true), done));

    release.set_value();
    ASSERT_TRUE(RunUntil(io, [&] { return decided == 5 && !reports.empty(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"storm 0", "clean", "storm 1", "storm 2"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].count, 2u);
    EXPECT_EQ(reports[0].top_addresses, "192.0.2.7 (1), 192.0.2.8 (1)");
    EXPECT_NE(trace_out.str().find("Refused logon from 192.0.2.7 (recent failures)"),
              std::string::npos)
        << trace_out.str();
}

TEST(LogonQueueStop, ALogonHangingInPamIsAbandonedAfterTheStopWait) {
    asio::io_context io;
    std::ostringstream trace_out;
    const server::Trace trace(0, trace_out);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    bool done_ran = false;
    {
        server::LogonQueue queue(io, trace, {.threads = 1, .stop_wait = 100ms});
        ASSERT_TRUE(queue.Submit(
            "192.0.2.1",
            [released, &entered] {
                entered.set_value();
                released.wait();
                return true;
            },
            [&done_ran](bool) { done_ran = true; }));
        entered.get_future().wait();
        // Waiting behind the hanging one: dropped at the stop.
        ASSERT_TRUE(queue.Submit(
            "192.0.2.2", [] { return true; }, [&done_ran](bool) { done_ran = true; }));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(queue.Stop());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_FALSE(queue.Submit(
            "192.0.2.3", [] { return true; }, [](bool) {}));
    }
    // The abandoned logon ends later; its decision goes nowhere.
    release.set_value();
    io.restart();
    io.run_for(50ms);
    EXPECT_FALSE(done_ran);
}

TEST(LogonQueueStop, AStopWithNothingRunningReportsNothingAbandoned) {
    asio::io_context io;
    std::ostringstream trace_out;
    const server::Trace trace(0, trace_out);
    server::LogonQueue queue(io, trace);
    bool decided = false;
    ASSERT_TRUE(queue.Submit(
        "192.0.2.1", [] { return false; }, [&decided](bool) { decided = true; }));
    ASSERT_TRUE(RunUntil(io, [&] { return decided; }));
    EXPECT_TRUE(queue.Stop());
}

}  // namespace
}  // namespace vorna::test
