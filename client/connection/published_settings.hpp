// The client settings every local user may read: the agent (root) publishes server
// name, port and GUID in a world-readable file, so a console run by an ordinary user
// knows the machine's server and identity without access to the machine store, which
// also holds secrets.
//
// File: VORNA_CLIENT_CONF, else /etc/vorna/client.conf (beside the machine's other
// public identity, /etc/machine-id; the store's own folder is closed to other users).
// Lines "Name=value" with the store's value names (ServerName1, ServerPort1, GUID); '#'
// starts a comment.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/connection/client_settings.hpp"

namespace vorna::client {

// Larger files are not read.
inline constexpr std::size_t kPublishedSettingsLimit = 4096;

std::filesystem::path PublishedSettingsPath();

std::string FormatPublishedSettings(const ClientSettings& settings);
// Unknown names, malformed lines and control characters are ignored; values are cut to
// the widths the store's readers keep. nullopt when no GUID line is present.
std::optional<ClientSettings> ParsePublishedSettings(std::string_view text);

// Writes the file (whole or not at all); false when it could not be written.
bool PublishClientSettings(const ClientSettings& settings,
                           const std::filesystem::path& path = PublishedSettingsPath());
// The published settings when the file exists and can be trusted (owned by root or by
// this user, writable by nobody else).
std::optional<ClientSettings> ReadPublishedSettings(
    const std::filesystem::path& path = PublishedSettingsPath());

}  // namespace vorna::client
