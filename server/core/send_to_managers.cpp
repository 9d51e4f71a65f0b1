#include "server/core/send_to_managers.hpp"

namespace vorna::server {

std::size_t SendToManagers(const ConnectionTable& table, std::string_view text,
                           const Trace& trace) {
    if (table.Count() == 0) {
        return 0;
    }
    auto message = std::make_shared<const std::string>(text);  // one copy for everyone
    for (const auto& entry : table.Entries()) {
        // An identity line costs nothing to send: status lines and reports (names,
        // GUIDs, users) go only to consoles and senders whose logon was approved.
        if (entry->kind == ConnectionKind::Unidentified || !entry->approved) {
            continue;
        }
        entry->Send(message);
        trace(kTraceAll, "Sending on socket <", entry->SocketId(), ">: ", text, "\n\n");
    }
    return table.Count();
}

}  // namespace vorna::server
