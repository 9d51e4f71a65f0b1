// A file for secrets (an export holding passwords): its owner's alone from the start.
#pragma once

#include <filesystem>
#include <system_error>

namespace vorna::platform {

// Creates the file, or empties the one there, with mode 0600 whatever the umask, before
// a byte is written to it. Empty on success.
std::error_code CreateOwnerOnlyFile(const std::filesystem::path& path);

}  // namespace vorna::platform
