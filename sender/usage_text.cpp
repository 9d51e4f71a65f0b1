/*
 * Writes the sender's help text to the given stream and keeps no state. The order is fixed: a
 * banner with the package version, each command-line parameter with its description, an example
 * built from the program name, and then a table of exit codes. Each number in that table comes
 * from ExitCode applied to a SendOutcome, so the table follows that mapping rather than fixed
 * digits. The port note takes its number from the protocol's default-port constant.
 */
#include "sender/usage_text.hpp"

#include <ostream>

#include "common/conventional_options.hpp"
#include "protocol/protocol_tags.hpp"
#include "sender/send_outcome.hpp"

namespace vorna::sender {

void WriteUsage(std::ostream& out, std::string_view program_name) {
    // The four leading newlines print blank lines ahead of the banner so it stands apart from
    // earlier terminal output.
    out << "\n\n\n\n"
           "VORNA Command-line Alert Sender, version "
        << PackageVersion()
        << "\n"
           "Tarvel Emergency Alert Messaging System\n"
           "Sends one alert to the VORNA Server from a command line or a script.\n"
           "\n";
    out << "Commandline Parameters:\n";
    // The usage-error row below counts "-sendalert not first" as an error, so this parameter is
    // listed first and the following group as its companions.
    out << "\t-sendalert\t Send command-line alert message (Required).\n";
    out << "\n\t(Parameters with -sendalert)\n";
    out << "\t-server\t The address of the VORNA Server. (i.e. vornaserver.example.org)\n";
    out << "\t-port\t The port of the VORNA Server. (Optional; 50911 assumed)\n";
    out << "\t-username\t The username of a VORNA Manager. \n";
    out << "\t-password\t The password for the provided username.\n";
    // Adjacent literals join into one output line; the embedded tab runs push the rest of the
    // description further right in a terminal.
    out << "\t-alertmessage\t The alert message to send.  This should be enclosed in \t\t\t "
           "double-quotes (\")\n";
    out << "\t-alertlevel\t The alert color (Values from 0 to 5 inclusive; Optional\t\t\t 5 "
           "[RED] is assumed.)\n";
    out << "\t-alertsound\t The alert sound (Values from 0 to 5 inclusive; Optional\t\t\t 5 "
           "[RED] is assumed.)\n";
    // The example uses the name the program was started under, so it can be copied as shown; the
    // "\r\n\t\t" breaks it onto an indented second line.
    out << "\tExample: " << program_name
        << " -sendalert -server vornaserver.example.org -username manager -password secret"
           "\r\n\t\t -alertmessage \"Please leave the building by the nearest exit.\"\n\n";
    // Anything on the command line shows in the process list to every local user.
    out << "\t-passwordfile\t Read the password from the first line of a file instead (- for "
           "standard input),\r\n\t\t so that it does not show in the process list.\n\n";
    // The codes 0, 3 and 2 here are literal text, while the table below takes its numbers from
    // ExitCode, so changing that mapping does not change this line.
    out << "\t-check\t Log on and send nothing, as a probe for monitoring (use in place of "
           "-sendalert):\r\n\t\t exit code 0 when the server approves the username/password, "
           "3 when it declines them,\r\n\t\t 2 when it cannot be reached.\n";
    // The port number is printed from protocol::kDefaultServerPort, not written into the text.
    out << "\tThe port: VORNA servers listen on " << protocol::kDefaultServerPort
        << " unless set otherwise; give it with -port.\n\n";
    out << "\t-exercise\t Mark the alert as an exercise: screens, reports and the text file "
           "say EXERCISE.\n";
    out << "\t-report\t MESSAGEID (instead of -sendalert) Print who has and has not seen "
           "that alert,\r\n\t\t one tab-separated line per recipient, with -server, "
           "-port, -username\r\n\t\t and -password or -passwordfile as above.\n";
    // Every mode goes over TLS; the password only to the server trusted here.
    out << "\t-fingerprint\t SHA256:... The server's key as vornaserver -fingerprint prints "
           "it;\r\n\t\t a server with another key is refused (else the key first seen is "
           "kept).\n";
    out << "\t-cafile\t FILE A CA certificate the server's certificate must chain to.\n\n";
    // Scripts act on the exit code, so it tells how far the alert got.
    out << "Exit codes:\n";
    // Each row is the numeric code, a tab, and its meaning, in the order of the SendOutcome values
    // listed here.
    out << "\t" << ExitCode(SendOutcome::kBroadcastConfirmed)
        << "\t The server confirmed the broadcast of the alert.\n";
    out << "\t" << ExitCode(SendOutcome::kUsageError)
        << "\t Usage error: no arguments, -sendalert not first, a value the server cannot "
           "read,\r\n\t\t or a password file that cannot be read.\n";
    out << "\t" << ExitCode(SendOutcome::kConnectionFailed)
        << "\t No connection: unknown server, connection refused or lost.\n";
    out << "\t" << ExitCode(SendOutcome::kCredentialsDeclined)
        << "\t The server declined the username/password; nothing was broadcast.\n";
    out << "\t" << ExitCode(SendOutcome::kNoAuthenticationAnswer)
        << "\t No answer to the username/password within 5 seconds, and no broadcast "
           "confirmation.\n";
    out << "\t" << ExitCode(SendOutcome::kTimedOut)
        << "\t The server sent nothing for 30 seconds (its welcome or the broadcast "
           "confirmation).\n";
    out << "\t" << ExitCode(SendOutcome::kReportUnknown)
        << "\t -report: the server keeps no report of that alert (or is too old to keep "
           "any).\n";
}

}  // namespace vorna::sender
