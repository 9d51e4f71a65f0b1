/*
 * Turns the arguments after the program name into a SenderCommandLine. Each argument is looked up
 * case-insensitively in one table of option names, and an option that takes a value consumes the
 * next argument. Texts are cut to their field widths with a warning, numbers are read with
 * LeadingInt, and arguments that fit nowhere produce warnings, not errors. The Is... helpers let
 * the caller test the first argument before the whole line is read.
 */
#include "sender/sender_options.hpp"

#include <array>

#include "common/ascii_case.hpp"
#include "common/leading_int.hpp"

namespace vorna::sender {
namespace {

// One value per entry in kOptions, and the switch in ReadSenderCommandLine has a case for each of
// the 17.
enum class Option {
    kSendAlert,
    kServer,
    kPort,
    kUserName,
    kPassword,
    kPasswordFile,
    kAlertMessage,
    kAlertLevel,
    kAlertSound,
    kAlertTime,
    kDismissAlerts,
    kNoClientDismiss,
    kFingerprint,
    kCaFile,
    kCheck,
    kExercise,
    kReport,
};

// `takes_value` makes the next argument belong to this option, which also keeps that argument from
// being warned about as unknown.
struct OptionName {
    std::string_view name;
    Option option;
    bool takes_value;
};

// The array size must equal the number of entries, and since names are compared without case, each
// name must stay distinct ignoring case.
constexpr std::array<OptionName, 17> kOptions{{
    {"-sendalert", Option::kSendAlert, false},
    {"-server", Option::kServer, true},
    {"-port", Option::kPort, true},
    {"-username", Option::kUserName, true},
    {"-password", Option::kPassword, true},
    {"-passwordfile", Option::kPasswordFile, true},
    {"-alertmessage", Option::kAlertMessage, true},
    {"-alertlevel", Option::kAlertLevel, true},
    {"-alertsound", Option::kAlertSound, true},
    {"-alerttime", Option::kAlertTime, true},
    {"-dismissalerts", Option::kDismissAlerts, false},
    {"-noclientdismiss", Option::kNoClientDismiss, false},
    {"-fingerprint", Option::kFingerprint, true},
    {"-cafile", Option::kCaFile, true},
    {"-check", Option::kCheck, false},
    {"-exercise", Option::kExercise, false},
    {"-report", Option::kReport, true},
}};

// Linear search where the first match wins; anything not in the table, a value such as a host name
// included, gives nullptr.
const OptionName* FindOption(std::string_view argument) {
    for (const OptionName& entry : kOptions) {
        if (EqualsIgnoreCase(argument, entry.name)) {
            return &entry;
        }
    }
    return nullptr;
}

// Keeps the first `width` characters; a longer value is cut with a warning. `shown`
// is false for the password, whose length is not worth telling either.
std::string Cut(std::string_view value, std::size_t width, std::string_view option, bool shown,
                std::vector<std::string>& warnings) {
    // With width 254 and a 300-character user name, the warning reads "the value of -username has
    // 300 characters; only the first 254 are sent", and the first 254 are kept. A value at or
    // under the width passes unchanged, with no warning.
    if (value.size() > width) {
        std::string warning = "the value of " + std::string(option);
        if (shown) {
            warning += " has " + std::to_string(value.size()) + " characters";
        } else {
            warning += " is longer than " + std::to_string(width) + " characters";
        }
        warning += "; only the first " + std::to_string(width) + " are sent";
        warnings.push_back(std::move(warning));
    }
    return std::string(value.substr(0, width));
}

}  // namespace

bool IsSendAlert(std::string_view argument) {
    return EqualsIgnoreCase(argument, "-sendalert");
}

bool IsCheck(std::string_view argument) {
    return EqualsIgnoreCase(argument, "-check");
}

bool IsReport(std::string_view argument) {
    return EqualsIgnoreCase(argument, "-report");
}

SenderCommandLine ReadSenderCommandLine(const std::vector<std::string_view>& arguments) {
    SenderCommandLine command_line;
    AlertParameters& parameters = command_line.parameters;
    std::vector<std::string>& warnings = command_line.warnings;
    const OptionName* previous = nullptr;
    bool previous_unknown = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Taken for every argument but used only when the entry takes a value; past the last
        // argument it is empty.
        const std::string_view value = i + 1 < arguments.size() ? arguments[i + 1] : "";
        const OptionName* entry = FindOption(argument);
        // An argument that spells an option is handled as that option even when it directly
        // follows one that takes a value.
        const bool is_value = previous != nullptr && previous->takes_value;
        if (entry == nullptr && !is_value) {
            // Counted from the program name, as the shell shows the command line.
            std::string warning = "argument " + std::to_string(i + 1);
            // After an unknown argument, the next one may be that option's secret value, so only
            // its position is named. With "-sendalert -pw -x", "-pw" is warned as "argument 2
            // (-pw)" and "-x" only as "argument 3".
            if (!argument.empty() && argument.front() == '-' && !previous_unknown) {
                warning += " (" + std::string(argument) + ")";
            }
            warnings.push_back(warning + " is not a vornasender option; ignored");
        }
        // Cleared by a known option or by a value, so only the argument right after an unknown one
        // is hidden.
        previous_unknown = entry == nullptr && !is_value;
        // `previous` is null after a value that is not an option, so one value never makes the
        // argument after it a value as well.
        previous = entry;
        if (entry == nullptr) {
            continue;
        }
        // The option still applies, with an empty value.
        if (entry->takes_value && i + 1 == arguments.size()) {
            warnings.push_back(std::string(entry->name) +
                               " is the last argument: its value is empty");
        }
        switch (entry->option) {
            case Option::kSendAlert:
                break;
            case Option::kServer:
                parameters.server = Cut(value, kServerWidth, entry->name, true, warnings);
                break;
            case Option::kPort:
                parameters.port = LeadingInt(value);
                // Lets RunSender range-check only a port that was given, and leave the default as
                // it stands.
                command_line.port_given = true;
                break;
            case Option::kUserName:
                parameters.user_name = Cut(value, kCredentialWidth, entry->name, true, warnings);
                break;
            case Option::kPassword:
                parameters.password = Cut(value, kCredentialWidth, entry->name, false, warnings);
                // -password and -passwordfile clear each other, so whichever comes later decides
                // where the password comes from.
                command_line.password_file.reset();
                break;
            case Option::kPasswordFile:
                command_line.password_file = std::string(value);
                parameters.password.clear();
                break;
            case Option::kAlertMessage:
                parameters.alert_message = Cut(value, kMessageWidth, entry->name, true, warnings);
                break;
            case Option::kAlertLevel:
                parameters.alert_level = LeadingInt(value);
                break;
            case Option::kAlertSound:
                parameters.alert_sound = LeadingInt(value);
                break;
            case Option::kAlertTime:
                parameters.alert_time = LeadingInt(value);
                break;
            case Option::kDismissAlerts:
                // The same as an alert time of 0; with -alerttime also given, the later of the two
                // wins.
                parameters.alert_time = 0;
                break;
            case Option::kNoClientDismiss:
                parameters.client_may_dismiss = false;
                break;
            case Option::kFingerprint:
                parameters.server_fingerprint = std::string(value);
                break;
            case Option::kCaFile:
                parameters.ca_file = std::string(value);
                break;
            case Option::kCheck:
                parameters.check_only = true;
                break;
            case Option::kExercise:
                parameters.exercise = true;
                break;
            case Option::kReport:
                // Set wherever -report appears, but RunSender fetches a report only when -report
                // is the first argument.
                command_line.report_id =
                    Cut(value, protocol::kIdentityWidth, entry->name, true, warnings);
                break;
        }
    }
    return command_line;
}

AlertParameters ReadAlertOptions(const std::vector<std::string_view>& arguments) {
    // The warnings, password file and report id are dropped; after -passwordfile the password here
    // is empty.
    return ReadSenderCommandLine(arguments).parameters;
}

}  // namespace vorna::sender
