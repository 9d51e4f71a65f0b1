/*
 * Writes and reads the public settings file as Name=value lines. Formatting strips control
 * characters from every value and cuts it to width; parsing takes lines in any order, keeps the
 * last of a repeated name, places numbered servers by their number, then trims the list at the
 * first gap, and rejects text without a GUID. Reading goes through the trusted-file reader with a
 * size limit.
 */
#include "client/connection/published_settings.hpp"

#include <algorithm>

#include "common/leading_int.hpp"
#include "platform/environment.hpp"
#include "platform/public_file.hpp"

namespace vorna::client {

namespace {

// Values never hold line breaks or other control characters in the file.
std::string Clean(std::string_view value, std::size_t width) {
    // Bytes below 0x20 and DEL are dropped before the cut, so the width counts only kept
    // characters; bytes from 0x80 up pass through.
    std::string out;
    for (char c : value) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out.substr(0, width);
}

// n of "ServerName<n>" (2 to the most servers); 0 for any other name.
int MoreServerNumber(std::string_view name, std::string_view prefix) {
    // Rejects the bare prefix and more than two characters after it, so "ServerName" and
    // "ServerName100" give 0, "ServerName1" gives 0 as below 2, and "ServerName07" gives 7.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix ||
        name.size() > prefix.size() + 2) {
        return 0;
    }
    int n = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    return n >= 2 && n <= kMostServers ? n : 0;
}

ServerAddress& MoreServer(ClientSettings& settings, int n) {
    // ServerName2 maps to index 0; a higher number first grows the list with unnamed entries at
    // the default port, which the trim after parsing removes if they stay unnamed.
    const auto index = static_cast<std::size_t>(n - 2);
    if (settings.more_servers.size() <= index) {
        settings.more_servers.resize(index + 1, ServerAddress{.name = {}});
    }
    return settings.more_servers[index];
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
    // Numbering starts at 2 because the first server was written above as ServerName1 and
    // ServerPort1; entries past the most servers are not written.
    int n = 2;
    for (const ServerAddress& address : settings.more_servers) {
        if (n > kMostServers) {
            break;
        }
        text += ServerNameValueName(n) + "=" + Clean(address.name, kServerNameWidth) + "\n";
        text += ServerPortValueName(n) + "=" + std::to_string(address.port) + "\n";
        ++n;
    }
    return text;
}

std::optional<ClientSettings> ParsePublishedSettings(std::string_view text) {
    ClientSettings settings;
    bool has_guid = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read; the rest becomes empty so the loop ends.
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
        } else if (name == kGuidValueName) {
            settings.guid = Clean(value, kGuidWidth);
            // A GUID line whose cleaned value is empty counts as absent, and a later empty GUID
            // line undoes an earlier good one.
            has_guid = !settings.guid.empty();
        } else if (const int n = MoreServerNumber(name, "ServerName"); n > 0) {
            MoreServer(settings, n).name = Clean(value, kServerNameWidth);
        } else if (const int n = MoreServerNumber(name, "ServerPort"); n > 0) {
            MoreServer(settings, n).port = LeadingInt(value);
        }
    }
    // The list ends at the first server without a name.
    const auto unnamed =
        std::find_if(settings.more_servers.begin(), settings.more_servers.end(),
                     [](const ServerAddress& address) { return address.name.empty(); });
    // For example ServerName2 and ServerName4 without ServerName3 keep only server 2, and a port
    // given without its name is dropped too.
    settings.more_servers.erase(unnamed, settings.more_servers.end());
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
