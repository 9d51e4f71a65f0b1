// The machine's client settings as any program of the machine may read them: the
// console uses them to know its server, port and the agent's GUID ("do not send to self").
#pragma once

#include <iosfwd>
#include <optional>

#include "client/connection/client_settings.hpp"
#include "platform/notice.hpp"

namespace vorna::client {

// As root: LoadClientSettings on the machine store (creating the identity when missing,
// as the agent does). Otherwise: the agent's public copy (published_settings.hpp);
// nullopt when there is none (no agent on this machine).
std::optional<ClientSettings> LoadMachineClientSettings(bool superuser,
                                                        platform::Notifier& notifier,
                                                        std::ostream& trace);
std::optional<ClientSettings> LoadMachineClientSettings(platform::Notifier& notifier,
                                                        std::ostream& trace);

}  // namespace vorna::client
