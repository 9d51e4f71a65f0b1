// Domain logons (PAM: seconds per wrong password) on threads of their own, so that
// they never hold up e-mail, text output or each other's callers without bound: a
// bounded queue, and a limit on the attempts one peer address may have waiting.
#pragma once

#include "server/core/trace.hpp"

#include <asio/io_context.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorna::server {

struct LogonQueueOptions {
    std::size_t threads = 2;
    std::size_t capacity = 32;    // attempts waiting or running, from everybody
    std::size_t per_address = 3;  // attempts waiting or running, from one address
};

class LogonQueue {
  public:
    // Blocking: decides one attempt.
    using Decide = std::function<bool()>;
    // Runs on the loop with the decision.
    using Done = std::function<void(bool approved)>;

    LogonQueue(asio::io_context& io, const Trace& trace, LogonQueueOptions options = {});
    // Waits for the attempts running; those still waiting are dropped.
    ~LogonQueue();
    LogonQueue(const LogonQueue&) = delete;
    LogonQueue& operator=(const LogonQueue&) = delete;

    // Called on the loop. False (traced) when the queue or the address's share of it is
    // full: the attempt is refused and `done` never runs.
    bool Submit(const std::string& address, Decide decide, Done done);

  private:
    struct Attempt {
        std::string address;
        Decide decide;
        Done done;
    };

    void Run();

    asio::io_context& io_;
    const Trace& trace_;
    LogonQueueOptions options_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Attempt> waiting_;
    std::size_t open_ = 0;                                      // waiting or running
    std::unordered_map<std::string, std::size_t> per_address_;  // waiting or running
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vorna::server
