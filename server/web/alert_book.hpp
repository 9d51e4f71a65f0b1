// The alerts the server has sent and not yet ended (cleared, timed out or replaced),
// whoever sent them, with who received and who acknowledged each: what the API lists,
// reports and writes as CAP, and what the web console watches. Lives on the loop.
#pragma once

#include "server/core/socket_information.hpp"
#include "server/web/alert_order.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorna::server {
class ConnectionTable;
}

namespace vorna::server::web {

struct Recipient {
    std::uint64_t serial = 0;
    std::string computer_name;
    bool seen = false;
};

struct BookEntry {
    std::string id;  // MessageID
    AlertKind kind = AlertKind::Broadcast;
    std::string message;
    int level = 5;
    int sound = 5;
    std::optional<int> timer_seconds;
    std::vector<std::string> zones;
    bool exercise = false;
    std::string sent_by;  // the token's or manager's name; empty for TCP peers
    std::chrono::system_clock::time_point sent;
    // Who got it: kept for the newest kDetailed alerts only (18,000 recipients cost
    // about 1.5 MB); older ones keep their counts.
    std::vector<Recipient> recipients;
    std::unordered_map<std::uint64_t, std::size_t> by_serial;
    std::size_t recipient_count = 0;
    std::size_t seen_count = 0;
    bool detailed = true;
    bool ended = false;
    std::string cap_key;  // sender,identifier,sent of the CAP message that started it
};

class AlertBook {
  public:
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::size_t kDetailed = 32;

    explicit AlertBook(const ConnectionTable& table) : table_(table) {}

    // The broadcast engine sent `block` as `id` to these connections.
    void NoteSent(const std::string& id, std::string_view block,
                  const std::vector<std::uint64_t>& recipients);
    // Any received block; an acknowledgement marks its sender as having seen the alert.
    void NoteAcknowledgement(const SocketInformation& connection, std::string_view block);
    // A clear command went out: every alert on screens has ended.
    void EndAll();
    void End(const std::string& id);

    // Names the web side attaches to the alert it has just sent.
    void Describe(const std::string& id, const AlertOrder& order, const std::string& sent_by,
                  const std::string& cap_key);

    const BookEntry* Find(const std::string& id);
    std::optional<std::string> FindByCapKey(const std::string& key);
    // The id of the latest alert sent, whoever sent it.
    const std::string& LastId() const { return last_id_; }
    // Alerts not ended, newest first.
    std::vector<const BookEntry*> Active();

    // Told the id of every alert whose state changed (sent, seen, ended).
    void OnChange(std::function<void(const std::string&)> listener) {
        listener_ = std::move(listener);
    }

  private:
    void ExpireTimers();
    BookEntry* Get(const std::string& id);
    void Changed(const std::string& id) {
        if (listener_) {
            listener_(id);
        }
    }

    const ConnectionTable& table_;
    std::deque<BookEntry> entries_;  // oldest first
    std::unordered_map<std::string, std::string> cap_keys_;
    std::function<void(const std::string&)> listener_;
    std::string last_id_;
};

}  // namespace vorna::server::web
