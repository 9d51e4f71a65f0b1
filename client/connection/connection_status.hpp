// The status texts of a connection attempt, written to standard output and to the
// console's status listener.
#pragma once

#include <string>
#include <string_view>

namespace vorna::client {

inline constexpr std::string_view kStatusSocketEstablished = "Established socket...";
inline constexpr std::string_view kStatusAttempting = "Attempting connection to";
inline constexpr std::string_view kStatusAttemptFailed = "Connection attempt failed.\r\n";
inline constexpr std::string_view kStatusDisconnected = "Socket was disconnected by server.\r\n";
// The notice when no socket can be had at all.
inline constexpr std::string_view kSocketNoticeCaption = "Network Error";
inline constexpr std::string_view kSocketNoticeText =
    "VORNA could not establish socket connection.";
// The one line of an agent that was installed without a server.
inline constexpr std::string_view kNoServerSetText =
    "No VORNA server is set: run vorna -install -server HOST -port PORT";

// "Attempting connection to <name>:<port>\r\n".
std::string AttemptingStatus(std::string_view server_name, int port);
// "<name>:<port>  Ready.".
std::string ReadyStatus(std::string_view server_name, int port);

}  // namespace vorna::client
