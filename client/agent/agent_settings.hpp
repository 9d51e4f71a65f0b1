// The agent's settings from the machine store, published for the console of every
// local user (see client/connection/published_settings.hpp).
#pragma once

#include <iosfwd>

#include "client/connection/client_settings.hpp"
#include "platform/notice.hpp"

namespace vorna::client {

// LoadClientSettings on the default store, then (with `publish`) publishes server, port
// and GUID. A store that cannot be opened at all raises the registry notices and leaves
// the defaults with a fresh identity that is not stored.
ClientSettings LoadAgentSettings(platform::Notifier& notifier, std::ostream& trace, bool publish);

}  // namespace vorna::client
