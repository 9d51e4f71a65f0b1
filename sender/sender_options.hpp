// The command line of vornasender: "-sendalert" first, then options in any order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_tags.hpp"

namespace vorna::sender {

// Characters each text keeps; longer values are cut, never written past their field.
inline constexpr std::size_t kMessageWidth = 1023;
inline constexpr std::size_t kCredentialWidth = 254;  // user name and password
inline constexpr std::size_t kServerWidth = 257;

// One alert as the command line asks for it.
struct AlertParameters {
    int alert_level = 5;
    int alert_sound = 5;
    std::string alert_message;
    int alert_time = 120;  // seconds; 0 clears the alerts the clients show
    bool client_may_dismiss = true;
    std::string user_name;
    std::string password;
    std::string server;
    int port = protocol::kDefaultClientPort;
    // The server's key as "vornaserver -fingerprint" prints it, and a CA file.
    std::string server_fingerprint{};
    std::string ca_file{};
    // "-check": log on and send nothing (a probe for monitoring).
    bool check_only = false;
    bool exercise = false;  // "-exercise": the alert says it is a drill
};

// The command line as read: the alert, where the password is to be read from, and what
// the user should hear about (cut values, arguments that were ignored). The alert goes
// out whatever the warnings say: scripts rely on it.
struct SenderCommandLine {
    AlertParameters parameters;
    // "-passwordfile": a file, or "-" for standard input; unset when the password (if
    // any) came with "-password". Whichever of the two comes later wins.
    std::optional<std::string> password_file;
    std::vector<std::string> warnings;  // one sentence each, without a line end
    bool port_given = false;            // "-port" was on the command line
    // "-report MESSAGEID": print who has (not) seen that alert instead of sending one.
    std::optional<std::string> report_id;
};

// True when `argument` is "-sendalert", whatever its case.
bool IsSendAlert(std::string_view argument);
// True when `argument` is "-check", whatever its case.
bool IsCheck(std::string_view argument);
// True when `argument` is "-report", whatever its case.
bool IsReport(std::string_view argument);

// Reads the options after the program name. Every position is compared with every option
// (case-insensitively), so options come in any order and a later one overrides an earlier
// one; an option with a value takes the next argument, or an empty value when it is last.
// Numbers are read as leading integers.
// Arguments that are neither an option nor the value of the one before them are
// ignored with a warning; the value after an unknown option is not repeated in it, as
// it may be a secret. The password is never repeated in a warning.
SenderCommandLine ReadSenderCommandLine(const std::vector<std::string_view>& arguments);

// The parameters of ReadSenderCommandLine, for callers that want only those.
AlertParameters ReadAlertOptions(const std::vector<std::string_view>& arguments);

}  // namespace vorna::sender
