/*
 * Gathers what the configurator shows at start: the server settings, the credentials and port from
 * the server key, the initiator settings, and notices to show first. ReadServerSettings runs with
 * a RecordingNotifier, so its notices are collected instead of shown. AddOnce drops repeated
 * notices. Keys are opened read-only when the store may only be read, so the values can still be
 * shown.
 */
#include "configurator/start_settings.hpp"

#include <algorithm>

#include "configurator/recording_notifier.hpp"
#include "platform/environment.hpp"

namespace vorna::configurator {
namespace {

platform::RegistryAccess AccessFor(const platform::RegistryStore& store) {
    return store.ReadOnly() ? platform::RegistryAccess::Read : platform::RegistryAccess::All;
}

void AddOnce(std::vector<platform::Notice>& notices, platform::Notice notice) {
    // Two notices count as the same when caption and text match; the icon is not compared.
    const bool seen = std::any_of(notices.begin(), notices.end(), [&](const platform::Notice& n) {
        return n.caption == notice.caption && n.text == notice.text;
    });
    if (!seen) {
        notices.push_back(std::move(notice));
    }
}

std::string StoredText(const std::optional<platform::RegistryKey>& key, std::string_view name) {
    if (!key) {
        return {};
    }
    // A missing key or value gives empty text, and stored text is cut to kSettingTextLength
    // characters.
    return key->Read(name).value_or("").substr(0, kSettingTextLength);
}

}  // namespace

platform::Notice StoreOpenFailedNotice(const std::string& path, const std::string& reason) {
    return {std::string(kConfiguratorCaption),
            "The settings store \"" + path + "\" cannot be opened:\n" + reason +
                "\n\nRun vornaconfig as the user the VORNA server runs as, or name the store "
                "in VORNA_STORE.",
            platform::NoticeIcon::Error};
}

ServerSettings RereadServerSettings(platform::RegistryStore& store,
                                    std::vector<platform::Notice>& notices) {
    RecordingNotifier notifier;
    ServerSettings settings = ReadServerSettings(store, notifier, AccessFor(store));
    for (auto& notice : notifier.Take()) {
        AddOnce(notices, std::move(notice));
    }
    return settings;
}

StartSettings ReadStartSettings(platform::RegistryStore& store) {
    StartSettings start;
    if (store.ReadOnly()) {
        start.notices.push_back(
            {std::string(kConfiguratorCaption),
             "The settings store \"" + store.Path().string() +
                 "\" may only be read by this user.\n\nThe settings are shown, but changes "
                 "cannot be saved. Run vornaconfig as the user the VORNA server runs as.",
             platform::NoticeIcon::Error});
    } else if (!platform::IsSuperuser() && !platform::GetEnv("VORNA_STORE")) {
        start.notices.push_back(
            {std::string(kConfiguratorCaption),
             "vornaconfig edits this user's own settings store \"" + store.Path().string() +
                 "\".\n\nA VORNA server running as root reads the system's store instead: run "
                 "vornaconfig as root, or name the server's store in VORNA_STORE.",
             platform::NoticeIcon::Warning});
    }
    start.settings = RereadServerSettings(store, start.notices);

    const auto access = AccessFor(store);
    const auto server = store.OpenKey(kServerSettingsKey, access);
    start.credentials.sender_username = StoredText(server, "SenderUsername");
    start.credentials.sender_password = StoredText(server, "SenderPassword");
    start.credentials.domain_name = StoredText(server, "DomainName");
    start.credentials.domain_security_group = StoredText(server, "DomainSecurityGroup");
    // Taken from the parsed server settings, not from the raw stored text.
    start.credentials.domain_authentication = start.settings.enable_domain_authentication != 0;
    start.server_port = StoredText(server, "Server Port");
    // A missing or empty stored port shows kDefaultServerPort.
    if (start.server_port.empty()) {
        start.server_port = std::to_string(kDefaultServerPort);
    }

    if (const auto initiator = store.OpenKey(platform::kInitiatorKey, access)) {
        start.initiator = ReadInitiatorSettings(*initiator);
    } else {
        // A missing initiator key adds the registry error notice, once only, and
        // ReadInitiatorSettings is not called.
        AddOnce(start.notices, RegistryErrorNotice());
    }
    return start;
}

}  // namespace vorna::configurator
