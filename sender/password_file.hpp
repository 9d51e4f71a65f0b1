// The password read from a file or from standard input ("-passwordfile"), so it need
// not stand in the command line where every user of the machine can see it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vorna::sender {

struct PasswordFileRead {
    std::optional<std::string> password;  // unset when the file could not be read
    std::string error;                    // why not, for the user (never the password)
    bool cut = false;                     // the line was longer than the width
};

// The first line of `path` ("-" reads standard input) without its line end (trailing
// carriage returns and line feeds), cut at a NUL and to `width` characters. Reads no
// more than that line needs, so a large or endless file cannot exhaust memory.
PasswordFileRead ReadPasswordFile(const std::string& path, std::size_t width);

}  // namespace vorna::sender
