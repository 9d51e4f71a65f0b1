// The audit trail's entry for the end of an active alert, with its counts.
#pragma once

#include "common/event_messages.hpp"
#include "server/delivery/active_alerts.hpp"

namespace vorna::server {

void WriteAlertEndEvent(const EventWriter& events, const AlertEnd& end);

}  // namespace vorna::server
