/*
 * Turns one audit call into one event-log write, attaching only the subject fields that are not
 * empty. AuditTo wraps this into a sink.
 */
#include "server/core/audit_event.hpp"

#include <span>

namespace vorna::server {

void WriteAuditEvent(const EventWriter& events, unsigned id,
                     const std::vector<std::string>& strings, const AuditSubject& subject,
                     platform::EventType type) {
    // There are at most three fields, kept in the order user, peer, message id, and the span
    // covers only the count filled.
    platform::EventField fields[3];
    std::size_t count = 0;
    const platform::EventField all[] = {
        {server_event::kUserField, subject.user},
        {server_event::kPeerAddressField, subject.peer},
        {server_event::kMessageIdField, subject.message_id},
    };
    for (const platform::EventField& field : all) {
        if (!field.value.empty()) {
            fields[count++] = field;
        }
    }
    events.WriteEvent(type, id, strings, std::span<const platform::EventField>(fields, count));
}

AuditSink AuditTo(const EventWriter& events) {
    // The sink always writes with the default Information type.
    return
        [&events](unsigned id, const std::vector<std::string>& strings,
                  const AuditSubject& subject) { WriteAuditEvent(events, id, strings, subject); };
}

}  // namespace vorna::server
