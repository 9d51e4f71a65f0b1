// What the logon dialog decides without widgets: its texts, when the one-time connection
// fields are offered, and how those fields are read.
#pragma once

#include <string>
#include <string_view>

namespace vorna::manager {

inline constexpr std::string_view kLogonCaption = "VORNA Logon";
inline constexpr std::string_view kLogonDeclinedText =
    "The system could not log you on.  Your credentials could not be verified.";
inline constexpr std::string_view kLogonNoServerText =
    "The system cannot log you on now because the VORNA server is not available.\r\nPlease "
    "verify that you are connected to the network and that your VORNA server is running.";
// The dialog's own limit on a logon, a little above the connection's wait: up to 1 s for
// the connection to come up, then 5 s for the answer.
inline constexpr int kLogonGuardMs = 7000;
inline constexpr std::size_t kOneTimeServerWidth = 254;
inline constexpr std::size_t kOneTimePortWidth = 24;

// Ctrl held at start, or no server configured at all (nothing to connect to otherwise).
bool ShowConnectionFields(bool ctrl_held, std::string_view configured_server);

struct LogonTarget {
    std::string server_name;
    int port = 0;
};

// The "Log on to" and "Port" fields as typed: the name cut to 254 characters, the port
// read as a leading decimal number from at most 24 characters (non-digits give 0).
LogonTarget ReadOneTimeTarget(std::string_view server_text, std::string_view port_text);

}  // namespace vorna::manager
