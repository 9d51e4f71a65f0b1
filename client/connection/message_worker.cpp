/*
 * Runs one worker thread over a mutex-guarded deque: TryPush appends until the limit, the thread
 * pops in order and calls the handler outside the lock, and Drain waits on a second condition for
 * an empty queue with nothing in hand. A refused push sets a flag that the next pop turns into one
 * on_space call.
 */
#include "client/connection/message_worker.hpp"

namespace vorna::client {

MessageWorker::MessageWorker(std::size_t limit, Handler handler, std::function<void()> on_space)
    : limit_(limit == 0 ? 1 : limit),
      handler_(std::move(handler)),
      on_space_(std::move(on_space)),
      thread_([this] { Run(); }) {}

MessageWorker::~MessageWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

bool MessageWorker::TryPush(std::string& message) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= limit_) {
            was_full_ = true;
            return false;
        }
        queue_.push_back(std::move(message));
    }
    wake_.notify_one();
    return true;
}

std::size_t MessageWorker::Waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void MessageWorker::Drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stop_ || (queue_.empty() && !busy_); });
}

void MessageWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) {
            busy_ = false;
            idle_.notify_all();
            return;
        }
        std::string message = std::move(queue_.front());
        queue_.pop_front();
        const bool space = was_full_;
        was_full_ = false;
        busy_ = true;
        lock.unlock();
        if (space && on_space_) {
            on_space_();
        }
        handler_(message);
        lock.lock();
        busy_ = false;
        if (queue_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace vorna::client
