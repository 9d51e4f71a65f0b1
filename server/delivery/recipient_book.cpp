#include "server/delivery/recipient_book.hpp"

#include "common/delivery_forms.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace vorna::server {

namespace proto = vorna::protocol;

namespace {

// "YYYY-MM-DD HH:MM:SS", UTC.
void AppendTime(std::string& out, RecipientBook::Clock::time_point when) {
    const std::time_t seconds = RecipientBook::Clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (length > 0) {
        out.append(text.data(), static_cast<std::size_t>(length));
    }
}

void AppendLine(std::string& out, const RecipientBook::Recipient& recipient) {
    out += recipient.computer_name;
    out += '\t';
    out += recipient.guid;
    out += '\t';
    out += recipient.user_name;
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
    return "unknown";
}

bool IsReached(RecipientState state) {
    return state == RecipientState::kShown || state == RecipientState::kCleared;
}

void RecipientBook::Reserve(std::size_t count) {
    recipients_.reserve(count);
    index_.reserve(count);
}

std::uint32_t RecipientBook::Add(std::string_view guid, std::string_view computer_name,
                                 std::string_view user_name, Clock::time_point now) {
    auto at = index_.find(guid);
    if (at == index_.end()) {
        at =
            index_.emplace(std::string(guid), static_cast<std::uint32_t>(recipients_.size())).first;
        Recipient& recipient = recipients_.emplace_back();
        recipient.guid = guid;
        recipient.since = now;
    }
    Recipient& recipient = recipients_[at->second];
    // Peers' texts go into tab-separated lines: cut where they would break them.
    if (recipient.computer_name.empty() && !computer_name.empty()) {
        recipient.computer_name = proto::CutPeerValue(computer_name, 1023);
    }
    if (recipient.user_name.empty() && !user_name.empty()) {
        recipient.user_name = proto::CutPeerValue(user_name, 254);
    }
    return at->second;
}

void RecipientBook::Rename(std::uint32_t index, std::string_view computer_name,
                           std::string_view user_name) {
    Recipient& recipient = recipients_[index];
    recipient.computer_name = proto::CutPeerValue(computer_name, 1023);
    recipient.user_name = proto::CutPeerValue(user_name, 254);
}

std::int64_t RecipientBook::Find(std::string_view guid) const {
    const auto at = index_.find(guid);
    return at == index_.end() ? -1 : static_cast<std::int64_t>(at->second);
}

void RecipientBook::Set(std::uint32_t index, RecipientState state, Clock::time_point now,
                        std::string_view reason) {
    Recipient& recipient = recipients_[index];
    recipient.state = state;
    recipient.since = now;
    recipient.reason = proto::CutPeerValue(reason, proto::kReasonWidth);
}

void RecipientBook::NoteSent(std::uint32_t index, std::uint64_t serial, Clock::time_point now) {
    Set(index, RecipientState::kSent, now);
    recipients_[index].serial = serial;
}

RecipientCounts RecipientBook::Counts() const {
    RecipientCounts counts;
    counts.recipients = recipients_.size();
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

std::string RecipientBook::Details(bool exercise) const {
    std::string out;
    out.reserve(proto::kDeliveryReportHeader.size() + recipients_.size() * 96);
    if (exercise) {
        out += proto::kExerciseLine;
    }
    out += proto::kDeliveryReportHeader;
    for (const Recipient& recipient : recipients_) {
        if (!IsReached(recipient.state)) {
            AppendLine(out, recipient);
        }
    }
    for (const Recipient& recipient : recipients_) {
        if (IsReached(recipient.state)) {
            AppendLine(out, recipient);
        }
    }
    return out;
}

}  // namespace vorna::server
