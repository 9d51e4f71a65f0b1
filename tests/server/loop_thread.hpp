// Runs an io_context on a thread of its own, for tests that talk to an in-process
// server over real sockets; OnLoop runs a function on that thread and returns its result.
#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <functional>
#include <future>
#include <thread>

namespace vorna::test {

class LoopThread {
  public:
    explicit LoopThread(asio::io_context& io) : io_(io) {}
    ~LoopThread() { Stop(); }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    void Start() {
        thread_ = std::thread([this] { io_.run(); });
    }

    // Runs `last` on the loop (closing the listener, say), then ends the loop and waits.
    void Stop(const std::function<void()>& last = {}) {
        if (!thread_.joinable()) {
            return;
        }
        asio::post(io_, [this, last] {
            if (last) {
                last();
            }
            io_.stop();
        });
        thread_.join();
    }

    // Runs f on the loop once everything queued before it has run.
    template <typename F>
    auto OnLoop(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io_, [&task] { task(); });
        return result.get();
    }

  private:
    asio::io_context& io_;
    std::thread thread_;
};

}  // namespace vorna::test
