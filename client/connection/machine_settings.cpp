/*
 * Picks where the machine's client settings come from: the full store for a superuser, the
 * published file otherwise or when the store cannot be opened.
 */
#include "client/connection/machine_settings.hpp"

#include <ostream>

#include "client/connection/published_settings.hpp"
#include "platform/environment.hpp"
#include "platform/registry.hpp"

namespace vorna::client {

std::optional<ClientSettings> LoadMachineClientSettings(bool superuser,
                                                        platform::Notifier& notifier,
                                                        std::ostream& trace) {
    if (!superuser) {
        return ReadPublishedSettings();
    }
    try {
        auto store = platform::RegistryStore::OpenDefault();
        return ClientSettingsStore(*store, notifier, trace).LoadClientSettings();
    } catch (const platform::RegistryError& error) {
        trace << "The settings store cannot be opened: " << error.what() << "\n";
        return ReadPublishedSettings();
    }
}

std::optional<ClientSettings> LoadMachineClientSettings(platform::Notifier& notifier,
                                                        std::ostream& trace) {
    // Decides the superuser case from the running process.
    return LoadMachineClientSettings(platform::IsSuperuser(), notifier, trace);
}

}  // namespace vorna::client
