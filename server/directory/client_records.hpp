// The stored record of every client that ever talked to the server: one key per GUID
// under Clients with "GUID", "ComputerName", "ClientVersion", "LastUsername" and
// "LastContact". Writes are collected and stored in batches off the event loop, one
// durable commit per batch, so thousands of clients registering at once (or another
// process holding the store's lock) don't stall the server.
#pragma once

#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/trace.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorna::server {

// The values one tagged block leaves in the client's key.
struct ClientRecord {
    std::string guid;
    std::string computer_name;
    std::string client_version;
    std::string user_name;
    std::string last_contact;       // UTC, "%04d%02d%02d%02d%02d%02d"
    std::string key_fingerprint{};  // the agent key the GUID is bound to; empty: unbound
};

// "%04d%02d%02d%02d%02d%02d" of the UTC time: year to second, 14 digits.
std::string FormatContactStamp(std::chrono::system_clock::time_point now);

// Writes one record into the Clients key. The key named by the GUID is looked up
// directly (created when missing); it is written only when its stored name is the GUID
// byte for byte, so a GUID that differs from a stored one only in letter case writes
// nothing. An empty GUID, or one that is no key name, writes nothing either.
bool WriteClientRecord(const platform::RegistryKey& clients, const ClientRecord& record);

// Client records on their way into the store. A thread of its own stores them in
// batches over its own connection, so the event loop never waits for a lock another
// process (an import, the configurator) holds; a batch whose commit fails goes back
// into the queue and is tried again, so no record is lost to a busy store.
class ClientRecordQueue {
  public:
    static constexpr std::size_t kDefaultBatch = 256;
    // How long a waiting step (the loop before a stream, the end of a run) waits for
    // the records to be stored.
    static constexpr std::chrono::milliseconds kLoopWait{250};
    static constexpr std::chrono::milliseconds kFinalWait{1500};

    // Each commit stores at most `batch` records in one transaction.
    ClientRecordQueue(platform::RegistryStore& store, platform::Notifier& notifier,
                      const Trace& trace, std::size_t batch = kDefaultBatch);
    // Stores whatever is still waiting (waiting at most kFinalWait, or kLoopWait when an
    // earlier wait ran out already: a stop is not held up twice by a locked store).
    ~ClientRecordQueue();
    ClientRecordQueue(const ClientRecordQueue&) = delete;
    ClientRecordQueue& operator=(const ClientRecordQueue&) = delete;

    // Queues the record; a waiting one of the same GUID takes the new values and keeps
    // its place. Never blocks on the store.
    void Add(ClientRecord record);
    // Waits until everything queued so far is stored, as long as batches keep being
    // stored; false when none was stored for `wait` (a store locked by another process;
    // the records stay queued). Reads that follow a true answer see the records.
    bool CommitAll(std::chrono::milliseconds wait = kFinalWait);
    // The same, but waiting `wait` at most in all (for the event loop).
    bool TryCommitAll(std::chrono::milliseconds wait);
    // Records queued or being stored.
    std::size_t Pending() const;

  private:
    using Order = std::list<ClientRecord>;

    void Run();
    // Stores the records in one transaction; false when the commit failed.
    bool Store(const std::vector<ClientRecord>& batch);
    // Puts a failed batch back in front, unless a newer record of the same GUID came in.
    void PutBack(std::vector<ClientRecord>& batch);

    std::shared_ptr<platform::RegistryStore> own_store_;  // the writer's connection
    platform::RegistryStore& store_;                      // own_store_, or the shared one
    platform::Notifier& notifier_;
    const Trace& trace_;
    std::size_t batch_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // The waiting records in the order they came, and where each GUID's record is.
    Order order_;
    // Keyed by the waiting record's own GUID text: no copy of it per record.
    std::unordered_map<std::string_view, Order::iterator> index_;
    std::size_t in_flight_ = 0;  // taken by the writer, not yet stored
    bool stopping_ = false;
    bool wait_ran_out_ = false;
    std::uint64_t stored_batches_ = 0;
    // Records stored since the heap was last trimmed; a burst this large is trimmed after.
    static constexpr std::size_t kTrimAfter = 1000;
    std::size_t stored_since_trim_ = 0;
    std::thread writer_;
};

}  // namespace vorna::server
