/*
 * Implements the client numbering, each alert's recipient book and the tab-separated delivery
 * report. ClientDirectory gives each GUID a dense number once and stores its names cut to width. A
 * RecipientBook maps those numbers to its own entries through index_of_client_, so a client has at
 * most one entry per alert. Set and NoteSent move an entry between states and stamp the time.
 * Details prints every entry with names from the directory, which must be the one whose numbers
 * were passed to Add.
 */
#include "server/delivery/recipient_book.hpp"

#include "platform/calendar.hpp"
#include "protocol/delivery_forms.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace vorna::server {

namespace proto = vorna::protocol;

namespace {

constexpr std::size_t kComputerNameWidth = 1023;
constexpr std::size_t kUserNameWidth = 254;

// "YYYY-MM-DD HH:MM:SS", UTC.
void AppendTime(std::string& out, RecipientBook::Clock::time_point when) {
    const std::tm utc = platform::UtcCalendar(when);
    std::array<char, 32> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns a negative value on an encoding error; nothing is appended then. tm_mon
    // counts from 0, so January prints as 01.
    if (length > 0) {
        out.append(text.data(), static_cast<std::size_t>(length));
    }
}

// Each field is followed by a tab, so a line ends with a tab before CRLF even when the reason is
// empty.
void AppendLine(std::string& out, const RecipientBook::Recipient& recipient,
                const ClientDirectory::Client& client) {
    out += client.computer_name;
    out += '\t';
    out += client.guid;
    out += '\t';
    out += client.user_name;
    out += '\t';
    out += RecipientStateName(recipient.state);
    out += '\t';
    AppendTime(out, recipient.since);
    out += '\t';
    out += recipient.reason;
    out += "\t\r\n";
}

}  // namespace

std::string_view RecipientStateName(RecipientState state) {
    switch (state) {
        case RecipientState::kNotConnected:
            return "not connected";
        case RecipientState::kSent:
            return "sent";
        case RecipientState::kShown:
            return "shown";
        case RecipientState::kFailed:
            return "failed";
        case RecipientState::kNoSession:
            return "no session";
        case RecipientState::kCleared:
            return "cleared";
    }
    // Reached only for a value outside the enumerators, such as one cast from a raw byte.
    return "unknown";
}

bool IsReached(RecipientState state) {
    return state == RecipientState::kShown || state == RecipientState::kCleared;
}

std::optional<std::uint32_t> ClientDirectory::Intern(std::string_view guid) {
    // A GUID that is empty or holds a tab, CR, LF or '<' gets no number.
    if (guid.empty() || guid.find_first_of("\t\r\n<") != std::string_view::npos) {
        return std::nullopt;
    }
    // A known GUID keeps its first number, so interning it twice adds nothing.
    if (const auto found = ids_.find(guid); found != ids_.end()) {
        return found->second;
    }
    // The number is the position in clients_: the first GUID gets 0, the second gets 1, and At(id)
    // is a plain vector index.
    const auto id = static_cast<std::uint32_t>(clients_.size());
    clients_.push_back({std::string(guid), {}, {}});
    ids_.emplace(std::string(guid), id);
    return id;
}

std::optional<std::uint32_t> ClientDirectory::Find(std::string_view guid) const {
    const auto found = ids_.find(guid);
    if (found == ids_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ClientDirectory::Name(std::uint32_t id, std::string_view computer_name,
                           std::string_view user_name) {
    // `id` must come from Intern on this directory; it is not range-checked.
    Client& client = clients_[id];
    client.computer_name = proto::CutPeerValue(computer_name, kComputerNameWidth);
    client.user_name = proto::CutPeerValue(user_name, kUserNameWidth);
}

void ClientDirectory::NameIfUnnamed(std::uint32_t id, std::string_view computer_name,
                                    std::string_view user_name) {
    Client& client = clients_[id];
    // Only an empty field is filled, and only from a non-empty value, so the names given first
    // win.
    if (client.computer_name.empty() && !computer_name.empty()) {
        client.computer_name = proto::CutPeerValue(computer_name, kComputerNameWidth);
    }
    if (client.user_name.empty() && !user_name.empty()) {
        client.user_name = proto::CutPeerValue(user_name, kUserNameWidth);
    }
}

void RecipientBook::Reserve(std::size_t count) {
    recipients_.reserve(count);
    index_of_client_.reserve(count);
}

std::uint32_t RecipientBook::Add(std::uint32_t client, Clock::time_point now) {
    // The lookup grows on demand with -1 slots. For example, Add(5) on an empty book makes six
    // slots: slots 0 to 4 stay -1, and slot 5 gets index 0.
    if (client >= index_of_client_.size()) {
        index_of_client_.resize(client + 1, -1);
    }
    std::int32_t& index = index_of_client_[client];
    if (index < 0) {
        // `index` refers into index_of_client_, so this records the new entry's position, which is
        // the old size before emplace_back.
        index = static_cast<std::int32_t>(recipients_.size());
        Recipient& recipient = recipients_.emplace_back();
        recipient.client = client;
        recipient.since = now;
    }
    return static_cast<std::uint32_t>(index);
}

std::int64_t RecipientBook::Find(std::uint32_t client) const {
    return client < index_of_client_.size() ? index_of_client_[client] : -1;
}

void RecipientBook::Set(std::uint32_t index, RecipientState state, Clock::time_point now,
                        std::string_view reason) {
    Recipient& recipient = recipients_[index];
    recipient.state = state;
    recipient.since = now;
    // An empty reason clears earlier failure text, so a later state doesn't carry a stale reason.
    if (reason.empty()) {
        recipient.reason.clear();
    } else {
        recipient.reason = proto::CutPeerValue(reason, proto::kReasonWidth);
    }
}

void RecipientBook::NoteSent(std::uint32_t index, std::uint64_t serial, Clock::time_point now) {
    Set(index, RecipientState::kSent, now);
    // Set leaves the serial alone, so it is stored here after Set has cleared the reason.
    recipients_[index].serial = serial;
}

RecipientCounts RecipientBook::Counts() const {
    RecipientCounts counts;
    counts.recipients = recipients_.size();
    // Each state is counted once, so the six counts add up to `recipients` for valid states.
    for (const Recipient& recipient : recipients_) {
        switch (recipient.state) {
            case RecipientState::kNotConnected:
                ++counts.not_connected;
                break;
            case RecipientState::kSent:
                ++counts.sent;
                break;
            case RecipientState::kShown:
                ++counts.shown;
                break;
            case RecipientState::kFailed:
                ++counts.failed;
                break;
            case RecipientState::kNoSession:
                ++counts.no_session;
                break;
            case RecipientState::kCleared:
                ++counts.cleared;
                break;
        }
    }
    return counts;
}

std::string RecipientBook::Details(bool exercise, const ClientDirectory& clients) const {
    std::string out;
    // 96 bytes per line is only an estimate; longer lines just grow the string.
    out.reserve(proto::kDeliveryReportHeader.size() + recipients_.size() * 96);
    if (exercise) {
        out += proto::kExerciseLine;
    }
    out += proto::kDeliveryReportHeader;
    // First pass lists the entries not reached, the second the reached ones, each pass in order of
    // addition. For example, entries sent, shown, failed print as sent, failed, shown.
    for (const bool reached : {false, true}) {
        for (const Recipient& recipient : recipients_) {
            if (IsReached(recipient.state) == reached) {
                AppendLine(out, recipient, clients.At(recipient.client));
            }
        }
    }
    return out;
}

}  // namespace vorna::server
