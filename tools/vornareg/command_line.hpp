// vornareg's command line: [--store PATH] COMMAND [ARGUMENTS].
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorna::vornareg {

enum class CommandKind { Help, Query, Add, Delete, Export, Import, Backup };

struct Command {
    CommandKind kind = CommandKind::Help;
    std::optional<std::string> store;  // --store PATH
    std::optional<std::string> key;    // as written, HKLM prefix and all
    std::optional<std::string> value_name;
    std::optional<std::string> data;
    std::optional<std::string> file;  // export KEY FILE, backup FILE
    bool force = false;               // --force: write names and values no program reads
    bool replace = false;             // import --replace
};

struct UsageError {
    std::string message;
};

// Options come before the command; everything after it is an argument, even when it
// starts with '-'. No arguments at all is a usage error.
std::variant<Command, UsageError> ParseCommandLine(const std::vector<std::string>& args);

std::string_view UsageText();

}  // namespace vorna::vornareg
