#include "server/core/logon_queue.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vorna::server {

namespace {

// Addresses a storm may make known to the queue; past these the oldest are forgotten.
constexpr std::size_t kFailureRecords = 4096;
constexpr std::size_t kRefusalAddresses = 1024;
constexpr std::size_t kReportedAddresses = 5;

struct Attempt {
    std::string address;
    LogonQueue::Decide decide;
    LogonQueue::Done done;
};

// Never released: the callback of an abandoned logon may hold loop objects (its
// connection) that can only be released on the loop, which is gone.
void KeepForever(LogonQueue::Done done) {
    static auto* const mutex = new std::mutex;
    static auto* const kept = new std::vector<LogonQueue::Done>;
    std::lock_guard lock(*mutex);
    kept->push_back(std::move(done));
}

}  // namespace

// What the logon threads share with the queue. The threads hold it, never the queue,
// so an abandoned thread outlives the queue safely.
struct LogonQueue::Shared {
    std::mutex mutex;
    std::condition_variable ready;     // attempts waiting, or stopping
    std::condition_variable finished;  // a running attempt ended
    asio::io_context* io = nullptr;    // null once stopped: no decision is handed on
    std::deque<Attempt> clean;         // from addresses without a recent failure
    std::deque<Attempt> failing;
    std::size_t open = 0;  // waiting or running
    std::size_t running = 0;
    std::unordered_map<std::string, std::size_t> per_address;  // waiting or running
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> failures;
    std::chrono::seconds failure_memory{0};
    bool stopping = false;

    bool RecentlyFailed(const std::string& address, std::chrono::steady_clock::time_point now) {
        const auto found = failures.find(address);
        if (found == failures.end()) {
            return false;
        }
        if (now - found->second > failure_memory) {
            failures.erase(found);
            return false;
        }
        return true;
    }

    void NoteDecision(const std::string& address, bool approved) {
        const auto now = std::chrono::steady_clock::now();
        if (approved) {
            failures.erase(address);
            return;
        }
        if (failures.size() >= kFailureRecords && !failures.contains(address)) {
            std::erase_if(failures,
                          [&](const auto& entry) { return now - entry.second > failure_memory; });
            if (failures.size() >= kFailureRecords) {
                // Still full of fresh failures: forget the oldest.
                failures.erase(std::min_element(
                    failures.begin(), failures.end(),
                    [](const auto& a, const auto& b) { return a.second < b.second; }));
            }
        }
        failures[address] = now;
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [this] { return stopping || !clean.empty() || !failing.empty(); });
            if (stopping) {
                return;
            }
            // An address that has failed since its attempts were queued waits with the
            // failing ones (a storm's first burst is queued before any decision).
            const auto now = std::chrono::steady_clock::now();
            while (!clean.empty() && RecentlyFailed(clean.front().address, now)) {
                failing.push_back(std::move(clean.front()));
                clean.pop_front();
            }
            std::deque<Attempt>& from = clean.empty() ? failing : clean;
            // Within a class the address with the fewest attempts open goes first: one
            // that keeps the queue full waits behind one that tries once.
            auto next = from.begin();
            for (auto it = from.begin(); it != from.end(); ++it) {
                if (per_address[it->address] < per_address[next->address]) {
                    next = it;
                }
            }
            Attempt attempt = std::move(*next);
            from.erase(next);
            ++running;
            lock.unlock();
            const bool approved = attempt.decide();
            lock.lock();
            --running;
            --open;
            if (--per_address[attempt.address] == 0) {
                per_address.erase(attempt.address);
            }
            NoteDecision(attempt.address, approved);
            if (io != nullptr) {
                asio::post(*io, [done = std::move(attempt.done), approved] { done(approved); });
            } else {
                KeepForever(std::move(attempt.done));
            }
            finished.notify_all();
        }
    }
};

LogonQueue::LogonQueue(asio::io_context& io, const Trace& trace, LogonQueueOptions options,
                       RefusalReport report)
    : trace_(trace),
      options_(options),
      shared_(std::make_shared<Shared>()),
      report_(std::move(report)),
      report_timer_(io) {
    shared_->io = &io;
    shared_->failure_memory = options_.failure_memory;
    // A small queue keeps most of itself open to everybody.
    options_.reserved = std::min(options_.reserved, options_.capacity / 4);
    const std::size_t threads = options_.threads == 0 ? 1 : options_.threads;
    for (std::size_t i = 0; i < threads; ++i) {
        // Detached from the start: Stop() waits for them through the shared state, and
        // one stuck in PAM must not hold the process.
        std::thread([shared = shared_] { shared->Run(); }).detach();
    }
}

LogonQueue::~LogonQueue() {
    Stop();
}

bool LogonQueue::Stop() {
    if (stopped_) {
        return stop_result_;
    }
    stopped_ = true;
    report_timer_.cancel();
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->open -= shared_->clean.size() + shared_->failing.size();
    shared_->clean.clear();
    shared_->failing.clear();
    shared_->ready.notify_all();
    stop_result_ = shared_->finished.wait_for(lock, options_.stop_wait,
                                              [this] { return shared_->running == 0; });
    shared_->io = nullptr;
    return stop_result_;
}

bool LogonQueue::Submit(const std::string& address, Decide decide, Done done) {
    std::size_t from_address = 0;
    std::size_t open = 0;
    bool failing = false;
    {
        std::lock_guard lock(shared_->mutex);
        from_address = shared_->per_address.contains(address) ? shared_->per_address[address] : 0;
        open = shared_->open;
        failing = shared_->RecentlyFailed(address, std::chrono::steady_clock::now());
        const std::size_t limit =
            failing ? options_.capacity - options_.reserved : options_.capacity;
        if (!shared_->stopping && open < limit && from_address < options_.per_address) {
            ++shared_->open;
            ++shared_->per_address[address];
            (failing ? shared_->failing : shared_->clean)
                .push_back(Attempt{address, std::move(decide), std::move(done)});
            shared_->ready.notify_one();
            return true;
        }
    }
    trace_(kTraceBasic, "Refused logon from ", address, failing ? " (recent failures)" : "", ": ",
           from_address, " of its attempts are open, ", open, " in all\n");
    NoteRefusal(address);
    return false;
}

void LogonQueue::NoteRefusal(const std::string& address) {
    if (refused_ == 0) {
        interval_start_ = std::chrono::steady_clock::now();
        if (report_) {
            report_timer_.expires_after(options_.report_interval);
            report_timer_.async_wait([this](const std::error_code& error) {
                if (!error) {
                    Report();
                }
            });
        }
    }
    ++refused_;
    if (refused_by_address_.size() < kRefusalAddresses || refused_by_address_.contains(address)) {
        ++refused_by_address_[address];
    }
}

void LogonQueue::Report() {
    std::vector<std::pair<std::string, std::size_t>> addresses(refused_by_address_.begin(),
                                                               refused_by_address_.end());
    const std::size_t shown = std::min(addresses.size(), kReportedAddresses);
    std::partial_sort(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(shown),
                      addresses.end(), [](const auto& a, const auto& b) {
                          return a.second != b.second ? a.second > b.second : a.first < b.first;
                      });
    LogonRefusals refusals;
    refusals.count = refused_;
    refusals.interval = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - interval_start_);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            refusals.top_addresses += ", ";
        }
        refusals.top_addresses +=
            addresses[i].first + " (" + std::to_string(addresses[i].second) + ")";
    }
    refused_ = 0;
    refused_by_address_.clear();
    report_(refusals);
}

}  // namespace vorna::server
