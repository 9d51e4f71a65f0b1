// How one run of vornasender ended, and the exit code a script sees for it.
#pragma once

namespace vorna::sender {

enum class SendOutcome : int {
    kBroadcastConfirmed = 0,   // the server's broadcast status line came back
    kUsageError = 1,           // bad command line, values the server can't read, no password file
    kConnectionFailed = 2,     // unresolvable server, refused connection, connection lost
    kCredentialsDeclined = 3,  // the server declined the user name and password
    kNoAuthenticationAnswer = 4,  // no answer to the credentials, and no broadcast status
    kTimedOut = 5,                // a receive got nothing within its wait
    kReportUnknown = 6,           // -report: the server keeps no report of that alert
};

constexpr int ExitCode(SendOutcome outcome) {
    return static_cast<int>(outcome);
}

}  // namespace vorna::sender
