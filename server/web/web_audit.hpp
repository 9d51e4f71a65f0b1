// The audit record of the web side: every logon, send and clear with who did it (the
// API token's name or the manager), written to the server's event log.
#pragma once

#include "common/event_messages.hpp"

#include <string>

namespace vorna::server::web {

// The event id of web audit records, outside the classic message table.
inline constexpr unsigned kWebAuditEvent = 40;
inline constexpr std::string_view kApiCallerField = "VORNA_API_CALLER";

void WriteWebAudit(const EventWriter& events, const std::string& who, const std::string& action,
                   const std::string& detail, const std::string& peer);

}  // namespace vorna::server::web
