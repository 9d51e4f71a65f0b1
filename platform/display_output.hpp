// What a display process needs from its session before it draws: whether the X display
// it was given can be opened at all, and an output of its own (the journal, under its
// own user) instead of the streams it was started with.
#pragma once

#include <string>

namespace vorna::platform {

// Opens and closes a connection to the X display `x_display`; false with the reason
// when the server is not there, refuses this user, or has no client slot left.
bool X11DisplayOpens(const std::string& x_display, std::string& reason);

// Points standard output and error at the journal, as this process's own stream under
// `identifier`; false (streams unchanged) when there is no journal.
bool UseOwnJournalOutput(const std::string& identifier);

}  // namespace vorna::platform
