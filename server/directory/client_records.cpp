#include "server/directory/client_records.hpp"

#include "server/directory/directory_store.hpp"

#include <asio/post.hpp>

#include <cstdio>
#include <ctime>
#include <vector>

namespace vorna::server {

std::string FormatContactStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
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
    if (!key || key->Name() != record.guid) {
        return false;
    }
    bool ok = key->Write(kGuidValue, record.guid);
    ok = key->Write(kComputerNameValue, record.computer_name) && ok;
    ok = key->Write(kClientVersionValue, record.client_version) && ok;
    ok = key->Write(kLastUsernameValue, record.user_name) && ok;
    ok = key->Write(kLastContactValue, record.last_contact) && ok;
    return ok;
}

ClientRecordQueue::ClientRecordQueue(asio::io_context& io, platform::RegistryStore& store,
                                     platform::Notifier& notifier, const Trace& trace,
                                     std::size_t batch)
    : io_(io), store_(store), notifier_(notifier), trace_(trace), batch_(batch == 0 ? 1 : batch) {}

ClientRecordQueue::~ClientRecordQueue() {
    *alive_ = false;
    CommitAll();
}

void ClientRecordQueue::Add(ClientRecord record) {
    if (auto found = waiting_.find(record.guid); found != waiting_.end()) {
        pending_[found->second - front_sequence_].record = std::move(record);
        return;
    }
    const std::uint64_t sequence = front_sequence_ + pending_.size();
    waiting_.emplace(record.guid, sequence);
    pending_.push_back(Entry{sequence, std::move(record)});
    ScheduleTurn();
}

void ClientRecordQueue::CommitAll() {
    while (!pending_.empty()) {
        CommitBatch(pending_.size());
    }
}

void ClientRecordQueue::ScheduleTurn() {
    if (turn_scheduled_) {
        return;
    }
    turn_scheduled_ = true;
    asio::post(io_, [this, alive = std::weak_ptr<bool>(alive_)] {
        const auto still = alive.lock();
        if (!still || !*still) {
            return;
        }
        turn_scheduled_ = false;
        CommitBatch(batch_);
        if (!pending_.empty()) {
            ScheduleTurn();  // the rest after whatever else waits on the loop
        }
    });
}

void ClientRecordQueue::CommitBatch(std::size_t limit) {
    std::vector<ClientRecord> batch;
    while (!pending_.empty() && batch.size() < limit) {
        waiting_.erase(pending_.front().record.guid);
        batch.push_back(std::move(pending_.front().record));
        pending_.pop_front();
        ++front_sequence_;
    }
    if (batch.empty()) {
        return;
    }
    const DirectoryContext context{store_, notifier_, trace_};
    platform::RegistryStore::Transaction transaction(store_);
    const auto clients = OpenDirectoryKey(context, kClientsKey);
    if (!clients) {
        return;  // nothing can be stored without the list key
    }
    std::size_t written = 0;
    for (const auto& record : batch) {
        if (WriteClientRecord(*clients, record)) {
            ++written;
        }
    }
    if (!transaction.Commit()) {
        trace_(kTraceBasic, "Could not store ", batch.size(),
               " client records: ", store_.LastError(), "\n");
        return;
    }
    trace_(kTraceAll, "Stored ", written, " of ", batch.size(), " client records\n");
}

}  // namespace vorna::server
