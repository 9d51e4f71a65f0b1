/*
 * Stores client records through a queue that its own writer thread drains. Add merges records by
 * GUID into a list plus an index of list positions. Run takes up to batch_ records at a time,
 * Store writes them in one transaction, and a failed commit puts them back in front to be retried
 * after a pause. mutex_ guards the list, index, counters and flags, and changed_ wakes both the
 * writer and the waiters in CommitAll and TryCommitAll. The destructor flushes first, then sets
 * stopping_ and joins the writer.
 */
#include "server/directory/client_records.hpp"

#include "platform/calendar.hpp"
#include "platform/heap_trim.hpp"
#include "server/directory/directory_store.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

namespace vorna::server {

// Zero-padded fixed-width fields give 14 digits for years 0 to 9999.
std::string FormatContactStamp(std::chrono::system_clock::time_point now) {
    const std::tm utc = platform::UtcCalendar(now);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

bool WriteClientRecord(const platform::RegistryKey& clients, const ClientRecord& record) {
    if (!IsKeyName(record.guid)) {
        return false;
    }
    const auto key = clients.CreateSubkey(record.guid);
    // CreateSubkey may hand back an existing key whose stored name differs from the GUID;
    // comparing Name() keeps the values out of that key.
    if (!key || key->Name() != record.guid) {
        return false;
    }
    std::vector<std::pair<std::string_view, std::string_view>> values = {
        {kGuidValue, record.guid},
        {kComputerNameValue, record.computer_name},
        {kClientVersionValue, record.client_version},
        {kLastUsernameValue, record.user_name},
        {kLastContactValue, record.last_contact}};
    // An unbound record writes no KeyFingerprint value at all.
    if (!record.key_fingerprint.empty()) {
        values.emplace_back("KeyFingerprint", record.key_fingerprint);
    }
    return key->WriteValues(values);
}

namespace {

// The writer's own connection waits this long for another process's lock per try, so
// that a stop is never held up for long; a failed try is repeated after a pause.
constexpr std::chrono::milliseconds kWriterBusyTimeout{500};
constexpr std::chrono::milliseconds kRetryPause{200};

// Its own connection lets the writer wait on another process's lock with a 500 ms busy timeout.
// When opening fails, nullptr makes the constructor bind store_ to the caller's store.
std::shared_ptr<platform::RegistryStore> OpenOwnConnection(platform::RegistryStore& store,
                                                           const Trace& trace) {
    try {
        auto own = platform::RegistryStore::Open(store.Path());
        own->SetBusyTimeout(kWriterBusyTimeout);
        return own;
    } catch (const platform::RegistryError& error) {
        // Still off the loop, only sharing the loop's connection (and its lock).
        trace(kTraceBasic, "Client records share the server's store connection: ", error.what(),
              "\n");
        return nullptr;
    }
}

}  // namespace

// Member order matters: own_store_ is set before store_ binds to it, and writer_ is declared last,
// so Run starts only after every other member is built. A batch of 0 becomes 1 so Run always takes
// something.
ClientRecordQueue::ClientRecordQueue(platform::RegistryStore& store, platform::Notifier& notifier,
                                     const Trace& trace, std::size_t batch)
    : own_store_(OpenOwnConnection(store, trace)),
      store_(own_store_ ? *own_store_ : store),
      notifier_(notifier),
      trace_(trace),
      batch_(batch == 0 ? 1 : batch),
      writer_([this] { Run(); }) {}

ClientRecordQueue::~ClientRecordQueue() {
    // ran_out is read under the lock, then CommitAll runs without it, because CommitAll takes the
    // lock itself.
    bool ran_out = false;
    {
        std::lock_guard lock(mutex_);
        ran_out = wait_ran_out_;
    }
    if (!CommitAll(ran_out ? kLoopWait : kFinalWait)) {
        trace_(kTraceBasic, "Stopping with ", Pending(), " client records not stored\n");
    }
    {
        std::lock_guard lock(mutex_);
        // Set only after the flush. Once it is set, a writer with records left keeps storing
        // batches until the queue is empty or a commit fails, then exits.
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void ClientRecordQueue::Add(ClientRecord record) {
    {
        std::lock_guard lock(mutex_);
        // A record for a GUID that is already waiting overwrites the waiting record's fields in
        // place, so it keeps its queue position.
        if (auto found = index_.find(record.guid); found != index_.end()) {
            // The GUID stays: the index refers to the waiting record's own text.
            ClientRecord& waiting = *found->second;
            waiting.computer_name = std::move(record.computer_name);
            waiting.client_version = std::move(record.client_version);
            waiting.user_name = std::move(record.user_name);
            waiting.last_contact = std::move(record.last_contact);
            return;
        }
        order_.push_back(std::move(record));
        index_.emplace(order_.back().guid, std::prev(order_.end()));
    }
    // Notified after the lock is released, so the woken writer need not wait for it.
    changed_.notify_all();
}

// The wait restarts whenever stored_batches_ moves, so a long queue keeps this waiting while each
// batch lands within wait; 1000 records at batch 256 take four commits, each allowed up to wait.
bool ClientRecordQueue::CommitAll(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.notify_all();
    const auto done = [this] { return order_.empty() && in_flight_ == 0; };
    while (!done()) {
        const std::uint64_t stored = stored_batches_;
        if (!changed_.wait_for(lock, wait, [&] { return done() || stored_batches_ != stored; })) {
            // Lets the destructor use the shorter kLoopWait after a flush has already timed out.
            wait_ran_out_ = true;
            return false;
        }
    }
    wait_ran_out_ = false;
    return true;
}

bool ClientRecordQueue::TryCommitAll(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.notify_all();
    // Unlike CommitAll, progress does not extend the wait: it returns after at most wait in total.
    return changed_.wait_for(lock, wait, [this] { return order_.empty() && in_flight_ == 0; });
}

std::size_t ClientRecordQueue::Pending() const {
    std::lock_guard lock(mutex_);
    // in_flight_ keeps a batch being stored in the count until its commit is decided.
    return order_.size() + in_flight_;
}

// The lock is released only around Store and the heap trim, so Add and the waiters proceed during
// the slow steps.
void ClientRecordQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !order_.empty(); });
        if (order_.empty()) {
            return;  // stopping with nothing left
        }
        std::vector<ClientRecord> batch;
        while (!order_.empty() && batch.size() < batch_) {
            // Index entries go first, while the GUID text they view is still in the list; an Add
            // for the same GUID during the store then queues a fresh record.
            index_.erase(order_.front().guid);
            batch.push_back(std::move(order_.front()));
            order_.pop_front();
        }
        in_flight_ = batch.size();
        lock.unlock();
        const bool stored = Store(batch);
        lock.lock();
        in_flight_ = 0;
        if (stored) {
            ++stored_batches_;
            stored_since_trim_ += batch.size();
            // With kTrimAfter 1000 and batches of 256, the trim runs after the fourth stored batch
            // (1024 records), once the queue is empty.
            if (order_.empty() && stored_since_trim_ >= kTrimAfter) {
                // A burst is stored: its records' memory goes back, off the event loop.
                stored_since_trim_ = 0;
                lock.unlock();
                // The batch is freed before trimming so that its memory can be returned.
                batch = {};
                store_.ReleaseMemory();
                platform::TrimHeap();
                lock.lock();
            }
        } else {
            PutBack(batch);
        }
        changed_.notify_all();
        // After a failure the writer pauses kRetryPause, or until stopping_ is set, before trying
        // again; if it is already stopping, it leaves the records unstored.
        if (!stored) {
            if (stopping_) {
                return;  // the destructor has waited long enough
            }
            changed_.wait_for(lock, kRetryPause, [this] { return stopping_; });
        }
    }
}

bool ClientRecordQueue::Store(const std::vector<ClientRecord>& batch) {
    const DirectoryContext context{store_, notifier_, trace_};
    platform::RegistryStore::Transaction transaction(store_);
    const auto clients = OpenDirectoryKey(context, kClientsKey);
    if (!clients) {
        // Returning true drops the batch rather than retrying it; records that WriteClientRecord
        // refuses are dropped too and show only in the trace count.
        return true;  // nothing can be stored without the list key (the notice is raised)
    }
    std::size_t written = 0;
    for (const auto& record : batch) {
        if (WriteClientRecord(*clients, record)) {
            ++written;
        }
    }
    if (!transaction.Commit()) {
        trace_(kTraceBasic, "Could not store ", batch.size(),
               " client records (tried again shortly): ", store_.LastError(), "\n");
        return false;
    }
    trace_(kTraceAll, "Stored ", written, " of ", batch.size(), " client records\n");
    return true;
}

void ClientRecordQueue::PutBack(std::vector<ClientRecord>& batch) {
    // Walking the batch backwards and pushing each record to the front restores the batch's own
    // order ahead of records added since.
    for (auto record = batch.rbegin(); record != batch.rend(); ++record) {
        if (index_.contains(record->guid)) {
            continue;  // a newer record of this client waits already
        }
        order_.push_front(std::move(*record));
        index_.emplace(order_.front().guid, order_.begin());
    }
}

}  // namespace vorna::server
