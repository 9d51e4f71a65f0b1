// Replacing a whole file so that a reader (or a crash) never leaves half of it: keys,
// unit files, published settings, reports.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vorna::platform {

// Writes `content` beside `path`, syncs it, checks its close, renames it over `path` and
// syncs the folder. The file gets exactly `mode`, whatever the umask; a symbolic link at
// `path` is replaced by the file, never followed. Empty on success; on failure the old file (if
// any) is untouched and no temporary file is left behind.
std::error_code ReplaceFile(const std::filesystem::path& path, std::string_view content,
                            std::filesystem::perms mode);

// The temporary name beside `path` that one replacement writes to: unique per process
// and call, so two writers never share it.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path);

}  // namespace vorna::platform
