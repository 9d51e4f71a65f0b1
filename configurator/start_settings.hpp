// What the configurator shows when it starts: the server's settings read as the server
// reads them, the texts the Credentials and Network pages take straight from the store,
// the initiator's values, and the notices about the store itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/server_settings.hpp"
#include "configurator/initiator_settings.hpp"
#include "configurator/settings_save.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"

namespace vorna::configurator {

inline constexpr std::string_view kConfiguratorCaption = "VORNA Server Configurator";

struct StartSettings {
    ServerSettings settings;
    CredentialsValues credentials;  // as stored (domain authentication from `settings`)
    std::string server_port;        // as stored; the default port when none is
    InitiatorSettings initiator;
    // Problems to show once the window is up (each text once).
    std::vector<platform::Notice> notices;
};

// Reads everything from the store. A store this process may only read is read all the
// same and named in a notice: nothing can be saved to it.
StartSettings ReadStartSettings(platform::RegistryStore& store);

// The settings again, after a save (same reading, notices dropped into `notices`).
ServerSettings RereadServerSettings(platform::RegistryStore& store,
                                    std::vector<platform::Notice>& notices);

// The notice for a store that cannot be opened at all.
platform::Notice StoreOpenFailedNotice(const std::string& path, const std::string& reason);

}  // namespace vorna::configurator
