// The one thread that handles received messages, in arrival order, from a bounded queue:
// a flood of messages waits in the socket (the receiver stops reading while the queue is
// full) instead of costing a thread or unbounded memory each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vorna::client {

class MessageWorker {
  public:
    using Handler = std::function<void(const std::string& message)>;

    // `limit`: messages that may wait. `on_space` runs on the worker thread each time the
    // queue, once found full by TryPush, has room again.
    MessageWorker(std::size_t limit, Handler handler, std::function<void()> on_space);
    // Drops what still waits and joins after the message in hand.
    ~MessageWorker();
    MessageWorker(const MessageWorker&) = delete;
    MessageWorker& operator=(const MessageWorker&) = delete;

    // Takes the message (moved from) unless the queue is full: then false, untouched.
    bool TryPush(std::string& message);
    std::size_t Waiting() const;
    // Waits until every queued message was handled (tests, shutdown of a test peer).
    void Drain();

  private:
    void Run();

    const std::size_t limit_;
    Handler handler_;
    std::function<void()> on_space_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::string> queue_;
    bool busy_ = false;
    bool was_full_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace vorna::client
