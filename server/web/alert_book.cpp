/*
 * Keeps a bounded history of sent alerts, oldest first, fed by the broadcast engine through
 * NoteSent and by every received block through NoteAcknowledgement. Describe then adds the web
 * side's fields to an entry NoteSent already made. Timers end alerts lazily, only when Find or
 * Active runs ExpireTimers, and that path does not call the listener; sends, first
 * acknowledgements and explicit ends do.
 */
#include "server/web/alert_book.hpp"

#include "common/leading_int.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "server/core/connection_table.hpp"

#include <algorithm>

namespace vorna::server::web {

namespace proto = vorna::protocol;
namespace element = vorna::protocol::element;

void AlertBook::NoteSent(const std::string& id, std::string_view block,
                         const std::vector<std::uint64_t>& recipients) {
    last_id_ = id;
    BookEntry entry;
    entry.id = id;
    entry.sent = std::chrono::system_clock::now();
    // The kind comes from which opening tag the block holds; a block with neither stays Broadcast.
    if (block.find(proto::kTestOpen) != std::string_view::npos) {
        entry.kind = AlertKind::Test;
    } else if (block.find(proto::kBalloonOpen) != std::string_view::npos) {
        entry.kind = AlertKind::Balloon;
    }
    entry.message = proto::ExtractValueCut(block, element::kAlertMessage, kMaxMessageLength)
                        .value_or(std::string());
    // Missing level and sound count as 5; a missing timer reads as -1, so the entry gets no timer.
    entry.level = LeadingInt(proto::ExtractValue(block, element::kAlertLevel).value_or("5"));
    entry.sound = LeadingInt(proto::ExtractValue(block, element::kAlertSound).value_or("5"));
    const int timer = LeadingInt(proto::ExtractValue(block, element::kAlertTimer).value_or("-1"));
    if (timer > 0) {
        entry.timer_seconds = timer;
    }
    // A clear command (timer 0) ends what is on the screens; it is no alert of its own.
    if (timer == 0) {
        EndAll();
        return;
    }
    entry.recipients.reserve(recipients.size());
    std::unordered_map<std::uint64_t, std::string> names;
    for (const auto& connection : table_.Entries()) {
        names.emplace(connection->serial, connection->computer_name);
    }
    // A serial listed twice is kept once. A serial the connection table no longer holds gets an
    // empty name, because operator[] inserts one.
    for (std::uint64_t serial : recipients) {
        if (entry.by_serial.contains(serial)) {
            continue;
        }
        entry.by_serial.emplace(serial, entry.recipients.size());
        entry.recipients.push_back({serial, names[serial], false});
    }
    entry.recipient_count = entry.recipients.size();
    // At 256 entries the oldest goes, together with its CAP key mapping. Describe never stores an
    // empty key, so for an undescribed entry the erase finds nothing.
    if (entries_.size() >= kCapacity) {
        cap_keys_.erase(entries_.front().cap_key);
        entries_.pop_front();
    }
    entries_.push_back(std::move(entry));
    // Each push strips the entry that just fell out of the newest 32: with 33 entries that is
    // index 0, with 40 it is index 7. Its counts stay, but later acknowledgements for it find no
    // by_serial slot and are not counted.
    if (entries_.size() > kDetailed) {
        BookEntry& old = entries_[entries_.size() - kDetailed - 1];
        if (old.detailed) {
            old.detailed = false;
            std::vector<Recipient>().swap(old.recipients);
            std::unordered_map<std::uint64_t, std::size_t>().swap(old.by_serial);
        }
    }
    Changed(id);
}

void AlertBook::NoteAcknowledgement(const SocketInformation& connection, std::string_view block) {
    const auto status = proto::ExtractValue(block, element::kStatus);
    if (!status) {
        return;
    }
    // The message id sits inside the status value, not directly in the block.
    const auto id = proto::ExtractValue(*status, element::kAckMessageId);
    if (!id) {
        return;
    }
    BookEntry* entry = Get(std::string(*id));
    if (!entry || entry->ended) {
        return;
    }
    auto found = entry->by_serial.find(connection.serial);
    if (found == entry->by_serial.end()) {
        return;
    }
    Recipient& recipient = entry->recipients[found->second];
    // Only the first acknowledgement from a connection counts, and it refreshes the stored
    // computer name.
    if (!recipient.seen) {
        recipient.seen = true;
        recipient.computer_name = connection.computer_name;
        ++entry->seen_count;
        Changed(entry->id);
    }
}

void AlertBook::EndAll() {
    for (auto& entry : entries_) {
        if (!entry.ended) {
            entry.ended = true;
            Changed(entry.id);
        }
    }
}

void AlertBook::End(const std::string& id) {
    if (BookEntry* entry = Get(id); entry && !entry->ended) {
        entry->ended = true;
        Changed(id);
    }
}

void AlertBook::Describe(const std::string& id, const AlertOrder& order, const std::string& sent_by,
                         const std::string& cap_key) {
    BookEntry* entry = Get(id);
    if (!entry) {
        return;
    }
    entry->message = order.message;
    entry->zones = order.zones;
    entry->exercise = order.exercise;
    entry->sent_by = sent_by;
    if (!cap_key.empty()) {
        entry->cap_key = cap_key;
        cap_keys_[cap_key] = id;
    }
}

BookEntry* AlertBook::Get(const std::string& id) {
    // Acknowledgements name recent alerts: search from the newest.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->id == id) {
            return &*it;
        }
    }
    return nullptr;
}

const BookEntry* AlertBook::Find(const std::string& id) {
    ExpireTimers();
    return Get(id);
}

std::optional<std::string> AlertBook::FindByCapKey(const std::string& key) {
    auto found = cap_keys_.find(key);
    if (found == cap_keys_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<const BookEntry*> AlertBook::Active() {
    ExpireTimers();
    std::vector<const BookEntry*> active;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!it->ended) {
            active.push_back(&*it);
        }
    }
    return active;
}

void AlertBook::ExpireTimers() {
    const auto now = std::chrono::system_clock::now();
    for (auto& entry : entries_) {
        // An alert with a 60-second timer sent at T ends at the first call at or after T+60s.
        if (!entry.ended && entry.timer_seconds &&
            now >= entry.sent + std::chrono::seconds(*entry.timer_seconds)) {
            entry.ended = true;
        }
    }
}

}  // namespace vorna::server::web
