// The audit trail's entry for the end of an active alert, with its counts.
#pragma once

#include "server/core/audit_event.hpp"
#include "server/delivery/active_alerts.hpp"

#include <string>
#include <vector>

namespace vorna::server {

// The insertion strings of the event: MessageID, how it ended, exercise, the counts.
std::vector<std::string> AlertEndStrings(const AlertEnd& end);

// Writes the event through the audit sink, with the alert's MessageID as its field.
void AuditAlertEnd(const AuditSink& audit, const AlertEnd& end);

}  // namespace vorna::server
