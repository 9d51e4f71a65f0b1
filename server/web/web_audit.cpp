/*
 * Writes one information event under kWebAuditEvent whose text reads "web <action> by <who>:
 * <detail>", with the caller and the peer address also attached as separate named fields.
 */
#include "server/web/web_audit.hpp"

namespace vorna::server::web {

void WriteWebAudit(const EventWriter& events, const std::string& who, const std::string& action,
                   const std::string& detail, const std::string& peer) {
    const platform::EventField fields[] = {{kApiCallerField, who},
                                           {server_event::kPeerAddressField, peer}};
    events.WriteEvent(platform::EventType::Information, kWebAuditEvent,
                      {"web " + action + " by " + who + ": " + detail}, fields);
}

}  // namespace vorna::server::web
