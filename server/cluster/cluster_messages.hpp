// What servers of one cluster tell each other, as NATS subjects, headers and bodies:
// accepted alerts, acknowledgement lines for the server an alert came from, directory
// commands and client records. Everything read here came over the network and is
// checked before use.
#pragma once

#include "server/cluster/nats_link.hpp"
#include "server/delivery/broadcast_engine.hpp"
#include "server/directory/client_records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorna::server::cluster {

inline constexpr std::string_view kAlertStream = "VORNA_ALERTS";
inline constexpr std::string_view kDirectoryStream = "VORNA_DIRECTORY";
inline constexpr std::string_view kClientStream = "VORNA_CLIENTS";

inline constexpr std::string_view kOriginHeader = "Vorna-Origin";
inline constexpr std::string_view kDedupHeader = "Nats-Msg-Id";

// The largest body taken from a peer; anything bigger is dropped.
inline constexpr std::size_t kLargestBody = 256 * 1024;

std::string AlertSubject(std::string_view node);
std::string AcknowledgementSubject(std::string_view node);
std::string DirectorySubject(std::string_view node);
std::string ClientSubject(std::string_view guid);

struct OutgoingMessage {
    std::string subject;
    std::string data;
    Headers headers;
};

// A peer's accepted alert, as received.
struct RelayedAlert {
    std::string origin;
    AcceptedAlert alert;
};

OutgoingMessage EncodeAlert(std::string_view origin, const AcceptedAlert& alert);
std::optional<RelayedAlert> DecodeAlert(std::string_view data, const Headers& headers);

// Acknowledgement lines of one alert for its origin: the MessageID on the first line,
// the report lines after it.
std::string EncodeAcknowledgements(std::string_view message_id, std::string_view lines);
struct AcknowledgementBatch {
    std::string message_id;
    std::string lines;
};
std::optional<AcknowledgementBatch> DecodeAcknowledgements(std::string_view data);

// A directory command block as a manager sent it, tagged with the node that ran it.
// `id` is unique to the command: a repeated publish of it is stored once.
OutgoingMessage EncodeDirectoryCommand(std::string_view origin, std::string_view id,
                                       std::string_view block);

// A client record, one value per line.
OutgoingMessage EncodeClientRecord(std::string_view origin, const ClientRecord& record);
std::optional<ClientRecord> DecodeClientRecord(std::string_view data);

// Whether the text has the MessageID form: 14 digits, '-', and digits.
bool IsMessageId(std::string_view text);
// Whether the text may be a NATS subject token: letters, digits, '-', '_', 1 to 64 long.
bool IsNodeName(std::string_view text);

}  // namespace vorna::server::cluster
