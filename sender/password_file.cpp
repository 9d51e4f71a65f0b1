/*
 * Reads a password from the first line of a file or of standard input, bounding how much is read,
 * then strips the line end, cuts the line to the width and notes when it was cut; a failure
 * carries a message naming the source and the system error.
 */
#include "sender/password_file.hpp"

#include <cstring>

#include "platform/first_line.hpp"

namespace vorna::sender {
namespace {

// Bytes kept beyond the width: enough for the line end of a line that fits.
constexpr std::size_t kLineEndAllowance = 64;

std::string Failure(const std::string& path, int error) {
    const std::string source =
        path == "-" ? "standard input" : "the password file \"" + path + "\"";
    return "cannot read the password from " + source + ": " + std::strerror(error);
}

}  // namespace

PasswordFileRead ReadPasswordFile(const std::string& path, std::size_t width) {
    PasswordFileRead result;
    if (path.empty()) {
        result.error = "-passwordfile needs a file name, or - for standard input";
        return result;
    }
    const bool standard_input = path == "-";
    auto read = platform::ReadFirstLine(
        standard_input ? std::nullopt : std::optional<std::filesystem::path>(path),
        width + kLineEndAllowance);
    if (read.error != 0) {
        result.error = Failure(path, read.error);
        return result;
    }
    std::string line = std::move(read.text);

    // Everything from the first NUL is dropped before the line end is trimmed, so "abc\0\r\n"
    // gives "abc".
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
        line.erase(nul);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    if (line.size() > width) {
        result.cut = true;
        line.resize(width);
    }
    result.password = std::move(line);
    return result;
}

}  // namespace vorna::sender
