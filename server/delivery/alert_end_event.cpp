/*
 * Turns an alert's end into audit insertion strings in a fixed order (id, how, exercise as yes or
 * no, then the seven counts) and writes them through the audit sink.
 */
#include "server/delivery/alert_end_event.hpp"

namespace vorna::server {

std::vector<std::string> AlertEndStrings(const AlertEnd& end) {
    const RecipientCounts& c = end.counts;
    return {end.message_id,
            end.how,
            end.exercise ? "yes" : "no",
            std::to_string(c.recipients),
            std::to_string(c.shown),
            std::to_string(c.cleared),
            std::to_string(c.sent),
            std::to_string(c.failed),
            std::to_string(c.no_session),
            std::to_string(c.not_connected)};
}

void AuditAlertEnd(const AuditSink& audit, const AlertEnd& end) {
    // No sink set means no entry.
    if (audit) {
        audit(server_event::kAlertEnded, AlertEndStrings(end), {.message_id = end.message_id});
    }
}

}  // namespace vorna::server
