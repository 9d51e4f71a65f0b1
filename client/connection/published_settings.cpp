#include "client/connection/published_settings.hpp"

#include "common/leading_int.hpp"
#include "platform/environment.hpp"
#include "platform/public_file.hpp"

namespace vorna::client {

namespace {

// Values never hold line breaks or other control characters in the file.
std::string Clean(std::string_view value, std::size_t width) {
    std::string out;
    for (char c : value) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out.substr(0, width);
}

}  // namespace

std::filesystem::path PublishedSettingsPath() {
    return platform::GetEnv("VORNA_CLIENT_CONF").value_or("/etc/vorna/client.conf");
}

std::string FormatPublishedSettings(const ClientSettings& settings) {
    std::string text = "# Written by the VORNA client agent. Public: holds no secrets.\n";
    text += std::string(kServerNameValueName) + "=" +
            Clean(settings.server_name, kServerNameWidth) + "\n";
    text += std::string(kServerPortValueName) + "=" + std::to_string(settings.server_port) + "\n";
    text += std::string(kGuidValueName) + "=" + Clean(settings.guid, kGuidWidth) + "\n";
    if (!settings.server_fingerprint.empty()) {
        text += std::string(kServerFingerprintValueName) + "=" +
                Clean(settings.server_fingerprint, kServerNameWidth) + "\n";
    }
    if (!settings.server_ca_file.empty()) {
        text += std::string(kServerCaFileValueName) + "=" +
                Clean(settings.server_ca_file, kServerNameWidth) + "\n";
    }
    return text;
}

std::optional<ClientSettings> ParsePublishedSettings(std::string_view text) {
    ClientSettings settings;
    bool has_guid = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (name == kServerNameValueName) {
            settings.server_name = Clean(value, kServerNameWidth);
        } else if (name == kServerPortValueName) {
            settings.server_port = LeadingInt(value);
        } else if (name == kServerFingerprintValueName) {
            settings.server_fingerprint = Clean(value, kServerNameWidth);
        } else if (name == kServerCaFileValueName) {
            settings.server_ca_file = Clean(value, kServerNameWidth);
        } else if (name == kGuidValueName) {
            settings.guid = Clean(value, kGuidWidth);
            has_guid = !settings.guid.empty();
        }
    }
    if (!has_guid) {
        return std::nullopt;
    }
    return settings;
}

bool PublishClientSettings(const ClientSettings& settings, const std::filesystem::path& path) {
    return platform::WritePublicFile(path, FormatPublishedSettings(settings));
}

std::optional<ClientSettings> ReadPublishedSettings(const std::filesystem::path& path) {
    auto text = platform::ReadTrustedFile(path, kPublishedSettingsLimit);
    if (!text) {
        return std::nullopt;
    }
    return ParsePublishedSettings(*text);
}

}  // namespace vorna::client
