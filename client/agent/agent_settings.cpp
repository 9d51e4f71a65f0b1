/*
 * Loads the agent's settings from the default store. If the store cannot be opened, it shows the
 * error notices and falls back to default settings with a fresh client GUID. It then publishes the
 * settings when asked and flushes the trace.
 */
#include "client/agent/agent_settings.hpp"

#include <ostream>

#include "client/connection/published_settings.hpp"
#include "common/server_settings.hpp"
#include "platform/registry.hpp"

namespace vorna::client {

ClientSettings LoadAgentSettings(platform::Notifier& notifier, std::ostream& trace, bool publish) {
    ClientSettings settings;
    std::shared_ptr<platform::RegistryStore> store;
    try {
        store = platform::RegistryStore::OpenDefault();
    } catch (const platform::RegistryError& error) {
        trace << "The settings store cannot be opened: " << error.what() << "\n";
    }
    if (store) {
        settings = ClientSettingsStore(*store, notifier, trace).LoadClientSettings();
    } else {
        ShowRegistryError(notifier);
        notifier.Show({std::string(kClientKeyNoticeCaption), std::string(kClientKeyNoticeText),
                       platform::NoticeIcon::Error});
        // If no GUID can be made, the settings carry an empty one.
        settings.guid = NewClientGuid().value_or(std::string());
    }
    const auto path = PublishedSettingsPath();
    // A failed publish is only traced; the settings are still returned.
    if (publish && !PublishClientSettings(settings, path)) {
        trace << "The public client settings could not be written to " << path.string() << "\n";
    }
    trace.flush();
    return settings;
}

}  // namespace vorna::client
