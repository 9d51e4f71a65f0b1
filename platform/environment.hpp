// Reading the process environment and standard folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorna::platform {

// The variable's value; nullopt when unset or empty.
std::optional<std::string> GetEnv(const char* name);

// TMPDIR, else /tmp (the stand-in for the TEMP folder).
std::filesystem::path TempFolder();

// Whether the process runs as root.
bool IsSuperuser();

}  // namespace vorna::platform
