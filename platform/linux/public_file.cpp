/*
 * Writes a file that everyone may read, creating its folder if needed. Reads a file only when it
 * is a regular file owned by root or by the effective user, is not writable by group or others,
 * and is no larger than a given limit.
 */
#include "platform/public_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.hpp"
#include "platform/linux/posix_fd.hpp"

namespace vorna::platform {

bool WritePublicFile(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    const auto folder = path.parent_path();
    // The mode is set only on a folder this call creates, and only on the innermost one. chmod
    // gives it 0755 whatever the umask.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            return false;
        }
        chmod(folder.c_str(), 0755);
    }
    using std::filesystem::perms;
    // The file mode is 0644. ReplaceFile's result converts to false on success, which is why it is
    // negated.
    return !ReplaceFile(
        path, text,
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

std::optional<std::string> ReadTrustedFile(const std::filesystem::path& path, std::size_t limit) {
    posix::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    // O_NOFOLLOW makes a symbolic link at the path fail to open. fstat on the open descriptor
    // checks the same file that is then read.
    if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // 022 are the group-write and other-write bits.
    if ((info.st_uid != 0 && info.st_uid != geteuid()) || (info.st_mode & 022) != 0 ||
        static_cast<std::size_t>(info.st_size) > limit) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    // A read error is no file: half of it must not pass for the whole.
    const ssize_t done = posix::ReadFull(fd.Get(), text.data(), limit);
    if (done < 0) {
        return std::nullopt;
    }
    // For example, with a limit of 4096 and a 100-byte file, the buffer shrinks to 100.
    text.resize(static_cast<std::size_t>(done));
    return text;
}

}  // namespace vorna::platform
