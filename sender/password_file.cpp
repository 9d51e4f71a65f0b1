#include "sender/password_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace vorna::sender {
namespace {

// Bytes kept beyond the width: enough for the line end of a line that fits.
constexpr std::size_t kLineEndAllowance = 64;

class ScopedDescriptor {
  public:
    explicit ScopedDescriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ~ScopedDescriptor() {
        if (owned_ && fd_ >= 0) {
            close(fd_);
        }
    }
    int Get() const { return fd_; }

  private:
    int fd_;
    bool owned_;
};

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
    const ScopedDescriptor file(
        standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC), !standard_input);
    if (file.Get() < 0) {
        result.error = Failure(path, errno);
        return result;
    }

    const std::size_t limit = width + kLineEndAllowance;
    std::string line;
    bool line_ended = false;
    char buffer[256];
    while (!line_ended && line.size() < limit) {
        // Standard input is read a byte at a time: what follows the line stays unread.
        const std::size_t wanted =
            standard_input ? 1 : std::min(sizeof buffer, limit - line.size());
        const ssize_t n = read(file.Get(), buffer, wanted);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = Failure(path, errno);
            return result;
        }
        if (n == 0) {
            break;
        }
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const std::size_t end = got.find('\n');
        line_ended = end != std::string_view::npos;
        line += got.substr(0, end);
    }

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
