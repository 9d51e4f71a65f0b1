// Domain logons (PAM: seconds per wrong password) on threads of their own, so that
// they never hold up e-mail, text output or each other's callers without bound: a
// bounded queue, and a limit on the attempts one peer address may have waiting.
//
// Under a storm of wrong passwords the queue stays open to everybody else: addresses
// without a recent failure go first and have a share of the queue that failing
// addresses may not fill. Refusals at the full queue are counted and reported once an
// interval, with the addresses most of them came from.
#pragma once

#include "server/core/trace.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace vorna::server {

struct LogonQueueOptions {
    std::size_t threads = 2;
    std::size_t capacity = 32;    // attempts waiting or running, from everybody
    std::size_t per_address = 3;  // attempts waiting or running, from one address
    // Of the capacity, what only addresses without a recent failure may take (at most
    // a quarter of it).
    std::size_t reserved = 8;
    // How long a declined logon marks its address as failing.
    std::chrono::seconds failure_memory{600};
    // Refusals are reported at most once this often.
    std::chrono::milliseconds report_interval{std::chrono::seconds(60)};
    // How long a stop waits for the logons running; then their threads are abandoned.
    std::chrono::milliseconds stop_wait{1000};
};

// Refusals of one interval: their number, and the addresses with the most of them
// ("192.0.2.7 (120), 192.0.2.8 (97)").
struct LogonRefusals {
    std::size_t count = 0;
    std::chrono::milliseconds interval{0};
    std::string top_addresses;
};

class LogonQueue {
  public:
    // Blocking: decides one attempt.
    using Decide = std::function<bool()>;
    // Runs on the loop with the decision.
    using Done = std::function<void(bool approved)>;
    // Runs on the loop once per interval with refusals.
    using RefusalReport = std::function<void(const LogonRefusals&)>;

    LogonQueue(asio::io_context& io, const Trace& trace, LogonQueueOptions options = {},
               RefusalReport report = {});
    // Stop().
    ~LogonQueue();
    LogonQueue(const LogonQueue&) = delete;
    LogonQueue& operator=(const LogonQueue&) = delete;

    // Called on the loop. False (traced, counted) when the queue or the address's share
    // of it is full: the attempt is refused and `done` never runs.
    bool Submit(const std::string& address, Decide decide, Done done);

    // Drops the waiting attempts and waits at most stop_wait for the running ones; a
    // logon still running then is abandoned (its thread ends by itself, its `done`
    // never runs). True when none was abandoned. Only the first call waits.
    bool Stop();

  private:
    struct Shared;

    void NoteRefusal(const std::string& address);
    void Report();

    const Trace& trace_;
    LogonQueueOptions options_;
    std::shared_ptr<Shared> shared_;
    RefusalReport report_;
    asio::steady_timer report_timer_;
    std::size_t refused_ = 0;
    std::unordered_map<std::string, std::size_t> refused_by_address_;
    std::chrono::steady_clock::time_point interval_start_;
    bool stopped_ = false;
    bool stop_result_ = true;
};

}  // namespace vorna::server
