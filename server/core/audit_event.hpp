// The audit trail: who did what on the server (alerts sent, directory changes), as
// events an admin can filter on by user, address and MessageID.
#pragma once

#include "common/event_messages.hpp"
#include "platform/eventlog.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vorna::server {

// Who acted, and on which alert.
struct AuditSubject {
    std::string user = {};        // the logon name the connection was approved with
    std::string peer = {};        // the peer's address
    std::string message_id = {};  // the alert's MessageID, when there is one
};

// Writes one event of the server's table with its strings, and the journal fields
// VORNA_USER, VORNA_PEER_ADDRESS and VORNA_MESSAGE_ID for those of `subject` not empty.
void WriteAuditEvent(const EventWriter& events, unsigned id,
                     const std::vector<std::string>& strings, const AuditSubject& subject,
                     platform::EventType type = platform::EventType::Information);

// What the parts outside the core write their audit events through.
using AuditSink = std::function<void(unsigned id, const std::vector<std::string>& strings,
                                     const AuditSubject& subject)>;

// A sink that writes to `events` (which must outlive it).
AuditSink AuditTo(const EventWriter& events);

}  // namespace vorna::server
