/*
 * Reads one line from the file at path, or from standard input when path is empty, stopping at a
 * newline, at end of input or at limit bytes; the newline is never kept. A failed open or read
 * stores errno, and a failed read also drops the text.
 */
#include "platform/first_line.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {

FirstLine ReadFirstLine(const std::optional<std::filesystem::path>& path, std::size_t limit) {
    FirstLine result;
    posix::UniqueFd file;
    if (path) {
        file.Reset(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.Valid()) {
            result.error = errno;
            return result;
        }
    }
    const int fd = path ? file.Get() : STDIN_FILENO;
    bool line_ended = false;
    char buffer[256];
    while (!line_ended && result.text.size() < limit) {
        // Standard input is read one byte at a time so nothing past the newline is taken from a
        // shared descriptor; a file is read in blocks capped so the text never exceeds limit.
        const std::size_t wanted = path ? std::min(sizeof buffer, limit - result.text.size()) : 1;
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            result.text.clear();
            return result;
        }
        if (n == 0) {
            break;
        }
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        const std::size_t end = got.find('\n');
        line_ended = end != std::string_view::npos;
        result.text += got.substr(0, end);
    }
    return result;
}

}  // namespace vorna::platform
