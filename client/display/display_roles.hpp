// The display roles of `vorna`: "-displayalertnow" (console session) and
// "-displayalertnowWTS" (other sessions). Each checks its launch guard, takes the alert
// from its launch channel, shows it (window or balloon) in this session, tells the
// agent once it is on screen (or why not), and returns when it is gone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorna::display {

enum class DisplayRole { kConsole, kRemote };

inline constexpr std::string_view kConsoleDisplayOption = "-displayalertnow";
inline constexpr std::string_view kRemoteDisplayOption = "-displayalertnowWTS";

// The role an option names, compared without regard to case; nullopt for others.
std::optional<DisplayRole> DisplayRoleOption(std::string_view option);

// The process's exit code: 0 after the alert was handled, 1 when the launch guard
// refused or no display could be reached. argv[0] names the program for Qt; the other
// arguments are never handed to Qt, nor read: a text given there is ignored.
int RunDisplayRole(DisplayRole role, int argc, char** argv);

}  // namespace vorna::display
