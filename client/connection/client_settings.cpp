/*
 * Reads the client's settings from the Client key and makes the client's GUID when none is stored.
 * A GUID is 16 random bytes written as lowercase hex. LoadClientSettings reads the primary server,
 * then the numbered extra servers, then the GUID. When the key or the GUID is missing it falls
 * back to CreateClientGuid, which stores the new value if the key opens.
 */
#include "client/connection/client_settings.hpp"

#include <ostream>

#include "common/leading_int.hpp"
#include "common/server_settings.hpp"
#include "platform/random.hpp"

namespace vorna::client {

std::string FormatClientGuid(const std::array<unsigned char, 16>& bits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(kClientGuidLength);
    // High nibble first: the byte 0x3c becomes "3c", so 16 bytes give 32 characters.
    for (unsigned char byte : bits) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

std::optional<std::string> NewClientGuid() {
    std::array<unsigned char, 16> bits{};
    // When the random source fails, nullopt is returned and nothing is formatted.
    if (!platform::FillRandom(bits.data(), bits.size())) {
        return std::nullopt;
    }
    return FormatClientGuid(bits);
}

bool IsClientGuid(std::string_view text) {
    if (text.size() != kClientGuidLength) {
        return false;
    }
    for (char c : text) {
        // Uppercase hex is rejected, matching what FormatClientGuid writes.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string ServerNameValueName(int n) {
    return "ServerName" + std::to_string(n);
}
std::string ServerPortValueName(int n) {
    return "ServerPort" + std::to_string(n);
}

ClientSettingsStore::ClientSettingsStore(platform::RegistryStore& store,
                                         platform::Notifier& notifier, std::ostream& trace)
    : store_(store), notifier_(notifier), trace_(trace) {}

std::optional<platform::RegistryKey> ClientSettingsStore::OpenClientKey(bool both_notices) {
    auto key = OpenSettingsKey(store_, platform::kClientKey, notifier_);
    if (!key && both_notices) {
        notifier_.Show({std::string(kClientKeyNoticeCaption), std::string(kClientKeyNoticeText),
                        platform::NoticeIcon::Error});
    }
    return key;
}

ClientSettings ClientSettingsStore::LoadClientSettings() {
    ClientSettings settings;
    const auto key = OpenClientKey(true);
    if (key) {
        if (auto port = ReadSettingValue(*key, kServerPortValueName, false, notifier_);
            port && !port->empty()) {
            settings.server_port = LeadingInt(*port);
        }
        if (auto name = ReadSettingValue(*key, kServerNameValueName, false, notifier_)) {
            settings.server_name = name->substr(0, kServerNameWidth);
        }
        // The numbered list stops at the first missing or empty name. With ServerName2 and
        // ServerName4 set but no ServerName3, only server 2 is read.
        for (int n = 2; n <= kMostServers; ++n) {
            auto name = ReadSettingValue(*key, ServerNameValueName(n), false, notifier_);
            if (!name || name->empty()) {
                break;
            }
            ServerAddress address{.name = name->substr(0, kServerNameWidth)};
            if (auto port = ReadSettingValue(*key, ServerPortValueName(n), false, notifier_);
                port && !port->empty()) {
                address.port = LeadingInt(*port);
            }
            settings.more_servers.push_back(std::move(address));
        }
        // An empty or absent GUID, like a key that did not open, falls through to make a new one.
        if (auto guid = ReadSettingValue(*key, kGuidValueName, false, notifier_);
            guid && !guid->empty()) {
            settings.guid = guid->substr(0, kGuidWidth);
            return settings;
        }
    }
    CreateClientGuid(true, settings);
    return settings;
}

int ClientSettingsStore::CreateClientGuid(bool force, ClientSettings& settings) {
    const auto key = OpenClientKey(true);
    // Only an unforced call with keep_existing_guid_ set and a stored GUID keeps it. The return is
    // 1 when a GUID was made, even if it could not be stored, and 0 otherwise.
    if (key && !force && keep_existing_guid_ && key->QuerySize(kGuidValueName)) {
        return 0;
    }
    // Cleared first, so a failed random read leaves the settings with an empty GUID.
    settings.guid.clear();
    auto guid = NewClientGuid();
    if (!guid) {
        trace_ << "\r\n The system's random source cannot be read; no GUID was made.\r\n"
               << std::flush;
        return 0;
    }
    settings.guid = *guid;
    trace_ << "\r\n GUID: " << settings.guid << "\r\n" << std::flush;
    // The key is opened again to store, as a first failed open may have been passing.
    const auto again = key ? key : OpenClientKey(false);
    if (again) {
        again->Write(kGuidValueName, settings.guid);
    }
    return 1;
}

}  // namespace vorna::client
