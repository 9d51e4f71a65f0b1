#include "server/core/logon_queue.hpp"

#include <asio/post.hpp>

namespace vorna::server {

LogonQueue::LogonQueue(asio::io_context& io, const Trace& trace, LogonQueueOptions options)
    : io_(io), trace_(trace), options_(options) {
    const std::size_t threads = options_.threads == 0 ? 1 : options_.threads;
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

LogonQueue::~LogonQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

bool LogonQueue::Submit(const std::string& address, Decide decide, Done done) {
    std::size_t from_address = 0;
    std::size_t open = 0;
    {
        std::lock_guard lock(mutex_);
        from_address = per_address_[address];
        open = open_;
        if (open_ < options_.capacity && from_address < options_.per_address) {
            ++open_;
            ++per_address_[address];
            waiting_.push_back(Attempt{address, std::move(decide), std::move(done)});
            ready_.notify_one();
            return true;
        }
        if (from_address == 0) {
            per_address_.erase(address);
        }
    }
    trace_(kTraceBasic, "Refused logon from ", address, ": ", from_address,
           " of its attempts are open, ", open, " in all\n");
    return false;
}

void LogonQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
            return;
        }
        Attempt attempt = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        const bool approved = attempt.decide();
        asio::post(io_, [done = std::move(attempt.done), approved] { done(approved); });
        lock.lock();
        --open_;
        if (--per_address_[attempt.address] == 0) {
            per_address_.erase(attempt.address);
        }
    }
}

}  // namespace vorna::server
