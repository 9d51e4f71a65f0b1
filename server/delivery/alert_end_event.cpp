#include "server/delivery/alert_end_event.hpp"

namespace vorna::server {

void WriteAlertEndEvent(const EventWriter& events, const AlertEnd& end) {
    const RecipientCounts& c = end.counts;
    const platform::EventField fields[] = {{server_event::kMessageIdField, end.message_id}};
    events.WriteEvent(
        platform::EventType::Information, server_event::kAlertEnded,
        {end.message_id, end.how, end.exercise ? "yes" : "no", std::to_string(c.recipients),
         std::to_string(c.shown), std::to_string(c.cleared), std::to_string(c.sent),
         std::to_string(c.failed), std::to_string(c.no_session), std::to_string(c.not_connected)},
        fields);
}

}  // namespace vorna::server
