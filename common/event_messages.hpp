// The event message tables of the server and the client agent, their formatting, and
// the writer that puts an event from a table into the program's event log.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eventlog.hpp"

namespace vorna {

struct EventMessage {
    unsigned id;
    std::string_view text;
};

// Event ids of the server's table.
namespace server_event {
inline constexpr unsigned kStarted = 3;
inline constexpr unsigned kStopped = 4;
inline constexpr unsigned kAcceptingConnections = 5;  // %1 port
inline constexpr unsigned kAuthentication = 9;        // %1 user %2 domain %3 group %4 result %5
inline constexpr unsigned kCannotListen = 10;         // %1 port setting %2 reason (an error)
// Audit trail: %1 MessageID %2 user %3 address %4 kind %5 level %6 recipients
// %7 connections reached %8 text.
inline constexpr unsigned kAlertAccepted = 20;
// Audit trail: %1 user %2 address %3 action %4 what %5 name.
inline constexpr unsigned kDirectoryChanged = 21;
// A warning: %1 logon requests refused at the full queue %2 seconds %3 top addresses.
inline constexpr unsigned kLogonsRefused = 22;
// A warning: nobody can log on as a manager.
inline constexpr unsigned kNoManagerLogon = 23;
// An error: %1 the settings store %2 the reason.
inline constexpr unsigned kSettingsUnreadable = 24;
// An active alert has ended: %1 MessageID %2 how ("expired", "cleared") %3 exercise
// ("yes"/"no") %4 recipients %5 shown %6 cleared %7 sent without answer %8 failed %9 no
// session %10 not connected.
inline constexpr unsigned kAlertEnded = 30;
// Extra fields of the authentication and audit events: the address a request came
// from, the user it named, the alert it concerns.
inline constexpr std::string_view kPeerAddressField = "VORNA_PEER_ADDRESS";
inline constexpr std::string_view kUserField = "VORNA_USER";
inline constexpr std::string_view kMessageIdField = "VORNA_MESSAGE_ID";
}  // namespace server_event

// Event ids of the client agent's table.
namespace client_event {
inline constexpr unsigned kStarted = 5;
inline constexpr unsigned kStopped = 6;
inline constexpr unsigned kConnected = 7;           // %1 server name, %2 port
inline constexpr unsigned kDisconnected = 8;        // %1 server name, %2 port
inline constexpr unsigned kBroadcastReceived = 12;  // %1 alert text
inline constexpr unsigned kSilentTest = 13;
inline constexpr unsigned kDismissedByUser = 14;
inline constexpr unsigned kDismissedByTimer = 15;
inline constexpr unsigned kDismissedRemotely = 16;
inline constexpr unsigned kServerKeyRefused = 17;   // %1 server, %2 port, %3 key, %4 trusted
inline constexpr unsigned kServerKeyFirstUse = 18;  // %1 server, %2 port, %3 key
}  // namespace client_event

std::span<const EventMessage> ServerEventMessages();
std::span<const EventMessage> ClientEventMessages();

std::optional<std::string_view> FindEventMessage(std::span<const EventMessage> table, unsigned id);

// Fills in a message text in one pass: "%r" is a carriage return, "%%" a percent
// sign, "%1" to "%99" the insertion strings (kept as written when no string is given
// for them); insertion strings are not scanned again. Anything else stays as it is.
std::string FormatEventMessage(std::string_view text, std::span<const std::string> strings);

// The program's event source with its message table.
class EventWriter {
  public:
    EventWriter(std::string source, std::span<const EventMessage> table);
    EventWriter(platform::EventLog log, std::span<const EventMessage> table);
    static EventWriter ForServer();  // source = the server's service name
    static EventWriter ForClient();  // source = the client agent's service name

    // One information event with the table's text for id, the strings filled in (an id
    // outside the table writes "Event <id>" and the strings), in lines without the
    // table's carriage-return codes. Returns 0.
    int WriteEvent(unsigned id, const std::vector<std::string>& strings = {}) const;
    // The same as an error event.
    int WriteError(unsigned id, const std::vector<std::string>& strings = {}) const;
    // The same with its type (the journal's priority) and extra fields. Returns 0.
    int WriteEvent(platform::EventType type, unsigned id, const std::vector<std::string>& strings,
                   std::span<const platform::EventField> fields = {}) const;

    const platform::EventLog& Log() const { return log_; }

  private:
    platform::EventLog log_;
    std::span<const EventMessage> table_;
};

}  // namespace vorna
