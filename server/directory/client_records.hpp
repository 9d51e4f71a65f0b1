// The stored record of every client that ever talked to the server: one key per GUID
// under Clients with "GUID", "ComputerName", "ClientVersion", "LastUsername" and
// "LastContact". Writes are collected and stored in batches, one durable commit per
// batch, so thousands of clients registering at once don't stall the event loop.
#pragma once

#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/trace.hpp"

#include <asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace vorna::server {

// The values one tagged block leaves in the client's key.
struct ClientRecord {
    std::string guid;
    std::string computer_name;
    std::string client_version;
    std::string user_name;
    std::string last_contact;  // UTC, "%04d%02d%02d%02d%02d%02d"
};

// "%04d%02d%02d%02d%02d%02d" of the UTC time: year to second, 14 digits.
std::string FormatContactStamp(std::chrono::system_clock::time_point now);

// Writes one record into the Clients key. The key named by the GUID is looked up
// directly (created when missing); it is written only when its stored name is the GUID
// byte for byte, so a GUID that differs from a stored one only in letter case writes
// nothing. An empty GUID, or one that is no key name, writes nothing either.
bool WriteClientRecord(const platform::RegistryKey& clients, const ClientRecord& record);

class ClientRecordQueue {
  public:
    static constexpr std::size_t kDefaultBatch = 256;

    // Commit turns run on `io`, each storing at most `batch` records in one transaction.
    ClientRecordQueue(asio::io_context& io, platform::RegistryStore& store,
                      platform::Notifier& notifier, const Trace& trace,
                      std::size_t batch = kDefaultBatch);
    // Stores whatever is still waiting.
    ~ClientRecordQueue();
    ClientRecordQueue(const ClientRecordQueue&) = delete;
    ClientRecordQueue& operator=(const ClientRecordQueue&) = delete;

    // Queues the record (replacing a waiting one of the same GUID, which keeps its place)
    // and schedules a commit turn.
    void Add(ClientRecord record);
    // Stores everything waiting now, in order; the reads that follow see it.
    void CommitAll();
    std::size_t Pending() const { return pending_.size(); }

  private:
    struct Entry {
        std::uint64_t sequence;
        ClientRecord record;
    };

    void ScheduleTurn();
    // Stores up to `limit` of the oldest waiting records in one transaction.
    void CommitBatch(std::size_t limit);

    asio::io_context& io_;
    platform::RegistryStore& store_;
    platform::Notifier& notifier_;
    const Trace& trace_;
    std::size_t batch_;
    std::deque<Entry> pending_;
    std::uint64_t front_sequence_ = 0;                        // sequence of pending_.front()
    std::unordered_map<std::string, std::uint64_t> waiting_;  // GUID -> sequence
    bool turn_scheduled_ = false;
    // Turns posted to the loop check this before touching the queue.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vorna::server
