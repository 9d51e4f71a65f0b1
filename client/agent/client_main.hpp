// The vorna program's command line: install and uninstall of the agent service, the
// display roles, the manager console ("-beep", "-run") and the service role.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::client {

struct ClientProgramIo {
    std::ostream& out;
    std::ostream& err;
};

// What the command line asks for; every role but the service needs the first argument
// (any case), the display roles also a second one, the message text.
enum class ClientRole {
    kService,
    kInstall,
    kUninstall,
    kDisplayConsole,
    kDisplayRemote,
    kConsole,
    kDetached
};

struct ClientCommand {
    ClientRole role = ClientRole::kService;
    bool start_service = false;  // "-servicestart" anywhere: start the installed service
    bool keep_guid = false;      // "-install -nonewguid"
    bool show_usage = false;     // no arguments: settings, usage text, then the service
    std::string display_text;    // a text after a display option (not shown: the alert
                                 // comes over the launch channel)
};

// Reads args (without the program name); runs nothing.
ClientCommand ReadClientCommandLine(const std::vector<std::string>& args);

// The usage text printed when the program is started without arguments.
std::string UsageText();

// ClientMain: args without the program name; returns the exit code.
int ClientMain(const std::vector<std::string>& args, ClientProgramIo io);

}  // namespace vorna::client
