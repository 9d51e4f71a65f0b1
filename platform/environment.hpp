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

// The user's folder for state that outlives a run: XDG_STATE_HOME when absolute, else
// ~/.local/state of HOME, else of the account's home in the user database; nullopt when
// none is known (never a folder other users could write first).
std::optional<std::filesystem::path> UserStateFolder();

// Whether the process runs as root.
bool IsSuperuser();

// Whether a graphical program can show a window here: a display named in the
// environment (X11 or Wayland), or a Qt platform chosen explicitly (offscreen).
bool HasGraphicalDisplay();

}  // namespace vorna::platform
