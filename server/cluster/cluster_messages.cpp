/*
 * Builds and checks the messages cluster servers exchange. Subjects are a fixed prefix followed by
 * a node name or client GUID. An alert carries its block as the body and every other field in
 * headers: a dedup key "origin/MessageID", flags as "0" or "1", and subnet zones joined as
 * "network/netmask;...". Each decoder checks every field and returns nullopt on the first
 * violation instead of a partial value. Acknowledgement batches are the MessageID, a newline and
 * the lines; client records are five newline-terminated values of bounded width.
 */
#include "server/cluster/cluster_messages.hpp"

#include "server/directory/client_records.hpp"

#include <algorithm>
#include <cctype>

namespace vorna::server::cluster {

namespace {

constexpr std::string_view kMessageIdHeader = "Vorna-Message-Id";
constexpr std::string_view kSenderHeader = "Vorna-Sender";
constexpr std::string_view kReportedHeader = "Vorna-Reported";
constexpr std::string_view kBroadcastHeader = "Vorna-Broadcast";
constexpr std::string_view kSelfHeader = "Vorna-Self";
constexpr std::string_view kSubnetsHeader = "Vorna-Subnets";

// Subnet zones named by one alert; more are dropped.
constexpr std::size_t kMostSubnetZones = 4096;
// Longest network or netmask text accepted from a peer.
constexpr std::size_t kAddressWidth = 19;
// Client record values are cut to this width when encoded and rejected above it when decoded.
constexpr std::size_t kRecordValueWidth = 1024;

// Linear scan that returns the first header with this name, so a later duplicate is ignored.
std::optional<std::string> Find(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// A missing header (nullopt) equals neither string and fails.
bool IsFlag(const std::optional<std::string>& value) {
    return value == "0" || value == "1";
}

// Checks length and characters only: non-empty, at most kAddressWidth, digits and dots.
bool IsAddressText(std::string_view text) {
    return !text.empty() && text.size() <= kAddressWidth &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
           });
}

std::string Join(const SubnetZoneTable& zones) {
    std::string text;
    for (const SubnetZone& zone : zones) {
        if (!text.empty()) {
            text += ';';
        }
        text += zone.network + "/" + zone.netmask;
    }
    return text;
}

// Empty text gives an empty table, not nullopt. A trailing ';' ends the loop without adding a
// zone. An item without '/' fails the whole list, and so does any item arriving once
// kMostSubnetZones zones are held.
std::optional<SubnetZoneTable> SplitSubnets(std::string_view text) {
    SubnetZoneTable zones;
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view item = text.substr(0, end);
        const auto slash = item.find('/');
        if (slash == std::string_view::npos || zones.size() >= kMostSubnetZones) {
            return std::nullopt;
        }
        const std::string_view network = item.substr(0, slash);
        const std::string_view netmask = item.substr(slash + 1);
        // A zone that is not stored has no network and holds nobody: kept as such.
        if ((!network.empty() && !IsAddressText(network)) ||
            (!netmask.empty() && !IsAddressText(netmask))) {
            return std::nullopt;
        }
        zones.push_back({std::string(network), std::string(netmask)});
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return zones;
}

}  // namespace

std::string AlertSubject(std::string_view node) {
    return "vorna.alert." + std::string(node);
}
std::string AcknowledgementSubject(std::string_view node) {
    return "vorna.ack." + std::string(node);
}
std::string DirectorySubject(std::string_view node) {
    return "vorna.directory." + std::string(node);
}
std::string ClientSubject(std::string_view guid) {
    return "vorna.client." + std::string(guid);
}

// Accepts 16 to 40 characters, all digits except a '-' at index 14. For example,
// "12345678901234-5" passes, while the same text with the dash at index 13 fails.
bool IsMessageId(std::string_view text) {
    if (text.size() < 16 || text.size() > 40 || text[14] != '-') {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 14 && !std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// Accepts 1 to 64 characters that SubjectToken leaves unchanged.
bool IsNodeName(std::string_view text) {
    return !text.empty() && text.size() <= 64 && SubjectToken(text) == text;
}

// The dedup header uses the same "origin/MessageID" key that AlertRelay remembers, and any nonzero
// flag is encoded as "1".
OutgoingMessage EncodeAlert(std::string_view origin, const AcceptedAlert& alert) {
    OutgoingMessage message;
    message.subject = AlertSubject(origin);
    message.data = alert.block;
    message.headers = {
        {std::string(kDedupHeader), std::string(origin) + "/" + alert.message_id},
        {std::string(kOriginHeader), std::string(origin)},
        {std::string(kMessageIdHeader), alert.message_id},
        {std::string(kSenderHeader), alert.sender_guid},
        {std::string(kReportedHeader), alert.reported ? "1" : "0"},
        {std::string(kBroadcastHeader), alert.broadcast_flag != 0 ? "1" : "0"},
        {std::string(kSelfHeader), alert.self_flag != 0 ? "1" : "0"},
        {std::string(kSubnetsHeader), Join(alert.subnet_zones)},
    };
    return message;
}

std::optional<RelayedAlert> DecodeAlert(std::string_view data, const Headers& headers) {
    const auto origin = Find(headers, kOriginHeader);
    const auto message_id = Find(headers, kMessageIdHeader);
    const auto reported = Find(headers, kReportedHeader);
    const auto broadcast = Find(headers, kBroadcastHeader);
    const auto self = Find(headers, kSelfHeader);
    // The body must be non-empty and no larger than kLargestBody; every flag header must be
    // present and exactly "0" or "1".
    if (!origin || !IsNodeName(*origin) || !message_id || !IsMessageId(*message_id) ||
        !IsFlag(reported) || !IsFlag(broadcast) || !IsFlag(self) || data.empty() ||
        data.size() > kLargestBody) {
        return std::nullopt;
    }
    // A missing sender becomes empty; one longer than 254 characters rejects the alert.
    std::string sender = Find(headers, kSenderHeader).value_or("");
    if (sender.size() > 254) {
        return std::nullopt;
    }
    // A missing subnets header reads as "" and so as an empty table.
    auto subnets = SplitSubnets(Find(headers, kSubnetsHeader).value_or(""));
    if (!subnets) {
        return std::nullopt;
    }
    RelayedAlert relayed;
    relayed.origin = *origin;
    relayed.alert.message_id = *message_id;
    relayed.alert.block = std::string(data);
    relayed.alert.sender_guid = std::move(sender);
    relayed.alert.reported = *reported == "1";
    relayed.alert.broadcast_flag = *broadcast == "1" ? 1 : 0;
    relayed.alert.self_flag = *self == "1" ? 1 : 0;
    relayed.alert.subnet_zones = std::move(*subnets);
    return relayed;
}

std::string EncodeAcknowledgements(std::string_view message_id, std::string_view lines) {
    return std::string(message_id) + "\n" + std::string(lines);
}

// Only the first newline splits the batch; the lines after it may be empty. The size limit applies
// to the whole body.
std::optional<AcknowledgementBatch> DecodeAcknowledgements(std::string_view data) {
    const auto end = data.find('\n');
    if (end == std::string_view::npos || data.size() > kLargestBody) {
        return std::nullopt;
    }
    const std::string_view message_id = data.substr(0, end);
    if (!IsMessageId(message_id)) {
        return std::nullopt;
    }
    return AcknowledgementBatch{std::string(message_id), std::string(data.substr(end + 1))};
}

// The dedup key "origin/id" makes a repeated publish of one command be stored once.
OutgoingMessage EncodeDirectoryCommand(std::string_view origin, std::string_view id,
                                       std::string_view block) {
    OutgoingMessage message;
    message.subject = DirectorySubject(origin);
    message.data = std::string(block);
    message.headers = {
        {std::string(kDedupHeader), std::string(origin) + "/" + std::string(id)},
        {std::string(kOriginHeader), std::string(origin)},
    };
    return message;
}

// Newlines in a value become spaces so each value stays on its own line. The five values are
// written in the order DecodeClientRecord reads them back.
OutgoingMessage EncodeClientRecord(std::string_view origin, const ClientRecord& record) {
    OutgoingMessage message;
    message.subject = ClientSubject(record.guid);
    for (const auto* value : {&record.guid, &record.computer_name, &record.client_version,
                              &record.user_name, &record.last_contact}) {
        std::string clean = *value;
        std::replace(clean.begin(), clean.end(), '\n', ' ');
        message.data += clean.substr(0, kRecordValueWidth) + "\n";
    }
    message.headers = {{std::string(kOriginHeader), std::string(origin)}};
    return message;
}

std::optional<ClientRecord> DecodeClientRecord(std::string_view data) {
    // Five values of at most 1024 characters, each with its newline, give 5125 bytes at most.
    if (data.size() > 5 * (kRecordValueWidth + 1)) {
        return std::nullopt;
    }
    std::string values[5];
    for (auto& value : values) {
        const auto end = data.find('\n');
        // A line of exactly kRecordValueWidth characters is accepted, matching what the encoder
        // can produce.
        if (end == std::string_view::npos || end > kRecordValueWidth) {
            return std::nullopt;
        }
        value = std::string(data.substr(0, end));
        data.remove_prefix(end + 1);
    }
    // Bytes after the fifth line, or an empty GUID, reject the record.
    if (!data.empty() || values[0].empty()) {
        return std::nullopt;
    }
    return ClientRecord{.guid = std::move(values[0]),
                        .computer_name = std::move(values[1]),
                        .client_version = std::move(values[2]),
                        .user_name = std::move(values[3]),
                        .last_contact = std::move(values[4])};
}

}  // namespace vorna::server::cluster
