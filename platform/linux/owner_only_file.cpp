/*
 * Creates or truncates a file only its owner can read and write; fchmod sets 0600 even where the
 * umask or an existing file's mode differ, and close errors are returned.
 */
#include "platform/owner_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {

std::error_code CreateOwnerOnlyFile(const std::filesystem::path& path) {
    posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.Valid() || ::fchmod(fd.Get(), 0600) != 0) {
        return {errno, std::system_category()};
    }
    if (const int error = fd.Close(); error != 0) {
        return {error, std::system_category()};
    }
    return {};
}

}  // namespace vorna::platform
