/*
 * Returns the fixed --help text of each of the four programs as a string_view over a raw string
 * literal, so the text lives in static storage and the view stays valid for the whole run; nothing
 * is built or formatted. Each text opens with its usage lines and ends with a newline after the
 * manual page it names.
 */
#include "common/program_help.hpp"

namespace vorna {

// The server's text lists its service options, the web API token commands and the store the
// settings come from; these are the options a user is told to type, so a new server option belongs
// here as well.
std::string_view ServerHelpText() {
    // The raw literal keeps every line break and blank as written, so the continuation lines are
    // indented by hand to sit under the first option after the program name.
    return R"(Usage: vornaserver [-install [-server HOST -port PORT] | -uninstall | -beep | -run]
       vornaserver -addtoken NAME | -revoketoken NAME | -listtokens
       vornaserver --help | --version

The VORNA server. Without an option it runs as the systemd service
vornaserver.service; started by hand it prints the short usage and exits.

  -install     write and enable vornaserver.service for this program; with both
               -server and -port also store them for the agent and start the service
  -uninstall   stop, disable and remove the unit
  -beep        serve in the foreground, tracing to standard output, until Ctrl-C
  -run         start a detached -beep copy of this program and exit with 1
  -addtoken    make and print a web API token under NAME (only its hash is kept)
  -revoketoken remove the web API token NAME
  -listtokens  print the names of the web API tokens
  --help       show this text and exit
  --version    show the version and exit

Options are compared without regard to case. Settings are read once at start from
the store /var/lib/vorna/vorna.db (VORNA_STORE overrides); vornareg and vornaconfig
edit them. -install and -uninstall exit with 1 when they fail.

See vornaserver(8).
)";
}

// The agent's text names -displayalertnow and -displayalertnowWTS only in prose, outside the
// option list, because the text marks them as the agent's own use rather than a user's.
std::string_view AgentHelpText() {
    return R"(Usage: vorna -install [-nonewguid] -server HOST -port PORT
       vorna -uninstall | -beep | -run | -servicestart
       vorna --help | --version

The VORNA workstation agent, alert display and manager console. Without an option
it runs as the systemd service vorna.service.

  -install      write and enable vorna.service; with -server and -port store the
                server's address and start the service; a new identity is made
                unless -nonewguid follows -install and one is stored
  -uninstall    stop, disable and remove the unit
  -beep         open the manager console
  -run          start a detached console (vorna -beep)
  -servicestart start the installed service first, then act on the rest
  --help        show this text and exit
  --version     show the version and exit

-displayalertnow and -displayalertnowWTS are used by the agent itself to show an
alert in a user session. The settings live in /var/lib/vorna/vorna.db.

See vorna(8).
)";
}

// The sender's text is the longest: its usage spans three lines, it gives the default the text
// names for each optional value, and it ends with exit statuses 0 to 5 that a calling script can
// test.
std::string_view SenderHelpText() {
    return R"(Usage: vornasender -sendalert -server HOST [-port PORT] -username USER
                   {-password PASSWORD | -passwordfile FILE|-} -alertmessage TEXT
                   [-alertlevel 0-5] [-alertsound 0-5] [-alerttime SECONDS]
                   [-noclientdismiss] [-dismissalerts]
       vornasender --help | --version

Sends one alert to the VORNA server and reports how it went in its exit status.

  -sendalert        required as the first argument
  -server HOST      the server's name or IPv4 address
  -port PORT        the server's port (50911 when not given)
  -username USER    a VORNA manager's user name
  -password PASS    that manager's password (seen by every local user in the
                    process list: prefer -passwordfile)
  -passwordfile F   read the password from the first line of file F, or of
                    standard input when F is -
  -alertmessage T   the alert text (quote it)
  -alertlevel N     the colour, 0 to 5 (5, red, when not given)
  -alertsound N     the sound, 0 to 5 (5 when not given)
  -alerttime S      seconds until the alert closes itself (120 when not given)
  -noclientdismiss  users may not close the alert
  -dismissalerts    clear the alerts the workstations show instead
  --help            show this text and exit
  --version         show the version and exit

A value longer than its field is cut, and an argument that is not an option is
ignored, each with a warning on standard error; the alert is still sent.

Exit status: 0 sent, 1 wrong command line or unreadable password file, 2 no
connection, 3 credentials declined, 4 no answer to the credentials, 5 the server
stopped answering.

See vornasender(1).
)";
}

// The configurator's text takes only --help and --version on its command line; it lists the
// settings the program edits and reminds the reader that the server reads them just at start.
std::string_view ConfigHelpText() {
    return R"(Usage: vornaconfig [--help | --version]

Edits the VORNA server's settings (network port, sender credentials, domain
authentication, e-mail, database, text file, initiator key) in the settings store
/var/lib/vorna/vorna.db (VORNA_STORE overrides) and tests the mail server, the
database, the text file and the domain group. The server reads its settings when
it starts: restart vornaserver.service after a change.

  --help     show this text and exit
  --version  show the version and exit

See vornaconfig(1).
)";
}

}  // namespace vorna
