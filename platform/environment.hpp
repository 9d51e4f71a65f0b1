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

// Whether a graphical program can show a window here: a display named in the
// environment (X11 or Wayland), or a Qt platform chosen explicitly (offscreen).
bool HasGraphicalDisplay();

}  // namespace vorna::platform
