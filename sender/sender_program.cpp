/*
 * Runs one vornasender invocation from the raw argument list to an exit code. It checks the first
 * argument, reads the options, prints warnings, reads the password file when one is given, and
 * chooses how the server is trusted. Then it either fetches a report or sends the alert. Usage
 * problems end the run with kUsageError before any connection is made, and warnings and notes go
 * to standard error.
 */
#include "sender/sender_program.hpp"

#include <filesystem>
#include <ostream>
#include <string>

#include "client/connection/published_settings.hpp"
#include "common/version_description.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/server_trust.hpp"
#include "sender/password_file.hpp"
#include "sender/report_fetcher.hpp"
#include "sender/send_outcome.hpp"
#include "sender/sender_options.hpp"
#include "sender/usage_text.hpp"

namespace vorna::sender {

int RunSender(const std::vector<std::string_view>& arguments, std::ostream& out, std::ostream& err,
              const ExchangeTimings& timings) {
    // A report goes to scripts: its lines alone on standard output.
    const bool report = arguments.size() >= 2 && IsReport(arguments[1]);
    // Left out for -report so that a script reading standard output gets only the report lines.
    if (!report) {
        VersionDescription system;
        out << system.Description();
        // Diagnostics on standard error start a line of their own on a shared terminal.
        out << "\n";
        out.flush();
    }

    // The usage shows only the file name, so "/usr/bin/vornasender" appears as "vornasender".
    const std::string_view program =
        arguments.empty() ? std::string_view("vornasender") : arguments.front();
    // Showing the usage for a run with no options still exits with 1.
    if (arguments.size() < 2) {
        WriteUsage(out, std::filesystem::path(program).filename().string());
        out.flush();
        return ExitCode(SendOutcome::kUsageError);
    }
    // Flushes standard output first, so the message comes after whatever was already printed
    // there.
    const auto usage_error = [&](const std::string& problem) {
        out.flush();
        err << "vornasender: " << problem << " (vornasender with no arguments shows the usage)\n";
        err.flush();
        return ExitCode(SendOutcome::kUsageError);
    };
    if (!IsSendAlert(arguments[1]) && !IsCheck(arguments[1]) && !report) {
        // A script that misspelt the option must not read success.
        return usage_error(
            "the first argument must be -sendalert or -check (or -report MESSAGEID)");
    }
    // The program name is left out, so warnings count the first option as argument 1.
    SenderCommandLine command_line = ReadSenderCommandLine(
        std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
    AlertParameters& parameters = command_line.parameters;
    for (const std::string& warning : command_line.warnings) {
        err << "vornasender: warning: " << warning << "\n";
    }
    if (parameters.server.empty()) {
        return usage_error("-server is missing: give the VORNA Server's host name or address");
    }
    if (command_line.port_given && (parameters.port < 1 || parameters.port > 65535)) {
        return usage_error("-port must be a port number from 1 to 65535");
    }
    if (command_line.password_file) {
        // A file that cannot be read ends the run as a usage error; the password is cut to the
        // same width as a -password value.
        PasswordFileRead read = ReadPasswordFile(*command_line.password_file, kCredentialWidth);
        if (!read.password) {
            err << "vornasender: " << read.error << "\n";
            out.flush();
            return ExitCode(SendOutcome::kUsageError);
        }
        if (read.cut) {
            err << "vornasender: warning: the password read with -passwordfile is longer than "
                << kCredentialWidth << " characters; only the first " << kCredentialWidth
                << " are sent\n";
        }
        // An empty password is only warned about, and it is still used.
        if (read.password->empty()) {
            err << "vornasender: warning: the password read with -passwordfile is empty\n";
        }
        parameters.password = std::move(*read.password);
    }
    if (!command_line.port_given) {
        err << "vornasender: note: no -port given, so port " << parameters.port
            << " is used; VORNA servers usually listen on " << protocol::kDefaultServerPort << "\n";
    }
    err.flush();
    // The key given here, else the machine's pin for the machine's own server, else the
    // key this user saw first.
    ServerTrustSettings trust{parameters.server_fingerprint, parameters.ca_file};
    // The machine's settings replace the trust settings only when neither -fingerprint nor -cafile
    // was given and both the server name and the port match exactly. The same host on another port
    // keeps the user's own trust settings.
    if (const auto machine = client::ReadPublishedSettings();
        machine && trust.pin.empty() && trust.ca_file.empty() &&
        machine->server_name == parameters.server && machine->server_port == parameters.port) {
        trust = {machine->server_fingerprint, machine->server_ca_file};
    }
    KnownServersFile known;
    if (report) {
        // `report_id` is always set here, because the first argument was read as -report; its
        // value is empty when -report is the last argument.
        return ExitCode(FetchReport(parameters, command_line.report_id.value_or(""), trust, &known,
                                    out, err, timings));
    }
    AlertSender sender(out, timings, &err);
    sender.SetTrust(trust, &known);
    return ExitCode(sender.Send(parameters));
}

}  // namespace vorna::sender
