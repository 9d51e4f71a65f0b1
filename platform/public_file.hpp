// Small files that a privileged program publishes for every local user to read, such
// as the client's public settings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::platform {

// Writes the whole file beside its place and renames it over the old one, mode 0644,
// creating the folder (mode 0755) when missing. False when any step fails.
bool WritePublicFile(const std::filesystem::path& path, std::string_view text);

// The file's contents, at most `limit` bytes, when it can be trusted: a regular file
// owned by root or by this process's user and writable by nobody else. nullopt
// otherwise (missing, larger than `limit`, foreign or writable by others).
std::optional<std::string> ReadTrustedFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace vorna::platform
