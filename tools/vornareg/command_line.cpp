/*
 * Turns vornareg's argument list into a Command or a UsageError, and holds the usage text.
 * ParseCommandLine first reads options, then maps the command word through KindOf, then checks the
 * argument count for that command. Finally it fills key, value name, data or file from the
 * remaining arguments in order. Nothing is opened or checked against the store here.
 */
#include "tools/vornareg/command_line.hpp"

namespace vorna::vornareg {

namespace {

// The help text UsageText returns; the argument counts it lists are the ones ParseCommandLine
// checks.
constexpr std::string_view kUsage =
    R"(Usage: vornareg [--store PATH] [--force] COMMAND [ARGUMENTS]

Edits the VORNA settings store, in the manner of the Windows reg tool.

Commands:
  query KEY             list the key's values and subkeys
  query KEY NAME        print the value's data exactly as stored (no terminating NUL,
                        no newline added)
  add KEY               create the key and any missing parents
  add KEY NAME DATA     also set the value NAME to the text DATA
  delete KEY            delete the key with all its subkeys and values
  delete KEY NAME       delete one value
  export [KEY [FILE]]   write the key (default: the whole store) to standard output,
                        or to FILE, created readable by its owner only (it holds
                        passwords)
  import [--replace]    read an export from standard input and write it, all or
                        nothing; --replace first empties every key the export holds,
                        so those keys end up exactly as exported
  backup FILE           copy the whole store to FILE (a consistent copy while the
                        server writes; restore by stopping the server and putting
                        FILE in the store's place)

Values of the known settings keys are checked: a value name no program reads, a key
no program reads, a port that is not 1 to 65535, a number or flag (0 or 1) that is
not one, are refused. --force writes them anyway.

KEY is a path with backslashes, e.g. "Software\Tarvel Software\VORNA\Server"; a
leading "HKLM\" or "HKEY_LOCAL_MACHINE\" is accepted. Quote it for the shell.

Store: --store PATH, else the VORNA_STORE variable, else /var/lib/vorna/vorna.db for
root and $XDG_STATE_HOME/vorna/vorna.db (~/.local/state) for other users.

Export format: the first line is "VORNA Registry Export 1"; then for every key a line
[Software\Tarvel Software\VORNA\Server] followed by its values as "Name"="data" lines.
In names and data \\ \" \r \n \t stand for backslash, quote, CR, LF and TAB, and \xHH
for any other byte that is not printable ASCII; in key names %HH stands for such bytes
and for % [ ]. Blank lines and lines starting with ';' are ignored. Import adds keys
and replaces values of the same name; without --replace it deletes nothing.

Exit status: 0 success, 1 key or value not found, store error or bad import input,
2 wrong command line. vornareg --version shows the version.

See vornareg(8).
)";

// Exact, case-sensitive match of the command word; anything else, including "help", gives nullopt
// and so an "unknown command" error.
std::optional<CommandKind> KindOf(std::string_view word) {
    if (word == "query") {
        return CommandKind::Query;
    }
    if (word == "add") {
        return CommandKind::Add;
    }
    if (word == "delete") {
        return CommandKind::Delete;
    }
    if (word == "export") {
        return CommandKind::Export;
    }
    if (word == "import") {
        return CommandKind::Import;
    }
    if (word == "backup") {
        return CommandKind::Backup;
    }
    return std::nullopt;
}

}  // namespace

std::string_view UsageText() {
    return kUsage;
}

// Example: {"--store", "/tmp/s.db", "add", "K", "N", "D"} stops the option loop at i = 2, so kind
// is Add, rest is K N D, and key, value_name and data are all set.
std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError{"no command given"};
    }
    Command command;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help wins as soon as it is seen among the options, before the command is looked at;
        // after the command word it is just an argument.
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            command.kind = CommandKind::Help;
            return command;
        }
        if (arg == "--store") {
            if (i + 1 >= args.size()) {
                return UsageError{"--store needs a path"};
            }
            // ++i consumes the path so the loop does not read it as an option.
            command.store = args[++i];
        } else if (arg.starts_with("--store=")) {
            command.store = arg.substr(8);
        } else if (arg == "--force") {
            command.force = true;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg.starts_with("-")) {
            return UsageError{"unknown option " + arg};
        } else {
            // The first word without a leading dash is the command; i stays on it.
            break;
        }
    }
    // Catches both "--store=" and "--store" followed by an empty argument, which both parse as an
    // empty path.
    if (command.store && command.store->empty()) {
        return UsageError{"--store needs a path"};
    }
    // Reached when only options were given, e.g. {"--force"}.
    if (i >= args.size()) {
        return UsageError{"no command given"};
    }
    const auto kind = KindOf(args[i]);
    if (!kind) {
        return UsageError{"unknown command " + args[i]};
    }
    command.kind = *kind;
    // Everything after the command word, unchanged, whatever it starts with.
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        args.end());
    const std::string& name = args[i];
    switch (command.kind) {
        case CommandKind::Query:
        case CommandKind::Delete:
            if (rest.empty() || rest.size() > 2) {
                return UsageError{name + " needs KEY and at most a value NAME"};
            }
            break;
        case CommandKind::Add:
            if (rest.size() != 1 && rest.size() != 3) {
                return UsageError{"add needs KEY, or KEY NAME DATA"};
            }
            break;
        case CommandKind::Export:
            if (rest.size() > 2) {
                return UsageError{"export takes at most a KEY and a FILE"};
            }
            // With KEY and FILE both set here, the shared assignment below is skipped, so FILE is
            // never taken as a value name; one argument falls through as the key, and none leaves
            // the whole store.
            if (rest.size() == 2) {
                command.file = rest[1];
                command.key = rest[0];
                return command;
            }
            break;
        case CommandKind::Import:
            // Only the single word --replace is accepted; key stays unset.
            if (rest.size() == 1 && rest[0] == "--replace") {
                command.replace = true;
                return command;
            }
            if (!rest.empty()) {
                return UsageError{"import reads standard input and takes only --replace"};
            }
            break;
        case CommandKind::Backup:
            // Backup sets only file and returns, so no key is ever set for it.
            if (rest.size() != 1 || rest[0].empty()) {
                return UsageError{"backup needs a FILE"};
            }
            command.file = rest[0];
            return command;
        case CommandKind::Help:
            break;
    }
    // Shared positions for query, delete, add and a one-argument export: first KEY, then NAME,
    // then DATA, which only add reaches.
    if (!rest.empty()) {
        command.key = rest[0];
    }
    if (rest.size() >= 2) {
        command.value_name = rest[1];
    }
    if (rest.size() == 3) {
        command.data = rest[2];
    }
    return command;
}

}  // namespace vorna::vornareg
