// The first line of a file or of standard input: how a secret is passed outside the
// command line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vorna::platform {

struct FirstLine {
    std::string text;  // without its '\n'
    int error = 0;     // errno of the failed open or read; text is then empty
};

// Reads up to the first '\n' or until at least `limit` bytes are in, from `path`, or
// from standard input without one. Standard input is read a byte at a time: what follows
// the line stays unread for whoever reads it next.
FirstLine ReadFirstLine(const std::optional<std::filesystem::path>& path, std::size_t limit);

}  // namespace vorna::platform
