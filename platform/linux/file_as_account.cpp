#include "platform/file_as_account.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vorna::platform {
namespace {

// What the child reports through its pipe: the failed stage and errno.
enum Stage : int { kDone = 0, kIdentity = 1, kCreate = 2, kWrite = 3 };

struct ChildReport {
    int stage = kDone;
    int error = 0;
};

std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// Writes all bytes to fd; 0 or the errno of the failed write.
int WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes the content into a new file beside the target and renames it over the target,
// so a reader sees the old file or the new one, never a half-written one, and a link
// planted at the target (or at the temporary name) is never followed. A target that is
// a symbolic link is refused. The failed stage or kDone. Uses only system calls, so it
// may run in a child forked from a threaded process.
ChildReport WriteFileHere(const char* path, const char* temporary, const char* data,
                          std::size_t size) {
    struct stat target {};
    if (::lstat(path, &target) == 0 && S_ISLNK(target.st_mode)) {
        return {kCreate, ELOOP};
    }
    int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by a run that died; unlink removes a link itself, not its target.
        ::unlink(temporary);
        fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        return {kCreate, errno};
    }
    int error = WriteAll(fd, data, size);
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // A network file system may report a failed write only at close.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary);
        return {kWrite, error};
    }
    if (::rename(temporary, path) != 0) {
        error = errno;
        ::unlink(temporary);
        return {kCreate, error};
    }
    return {};
}

FileWriteOutcome Outcome(const ChildReport& report) {
    switch (report.stage) {
        case kDone:
            return {FileWriteResult::Written, {}};
        case kIdentity:
            return {FileWriteResult::IdentityFailed, ErrorText(report.error)};
        case kCreate:
            return {FileWriteResult::CreateFailed, ErrorText(report.error)};
        default:
            return {FileWriteResult::WriteFailed, ErrorText(report.error)};
    }
}

[[noreturn]] void ChildMain(int report_fd, const AccountIds& account,
                            const std::vector<gid_t>& groups, const char* path,
                            const char* temporary, const char* data, std::size_t size) {
    ChildReport report;
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
        report = {kIdentity, errno};
    } else {
        report = WriteFileHere(path, temporary, data, size);
    }
    ssize_t ignored = ::write(report_fd, &report, sizeof report);
    (void)ignored;
    ::_exit(0);
}

}  // namespace

std::optional<AccountIds> LookUpAccount(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    while ((rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0 || found == nullptr) {
        return std::nullopt;
    }
    AccountIds ids;
    ids.uid = entry.pw_uid;
    ids.gid = entry.pw_gid;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) {
        if (count <= static_cast<int>(groups.size())) {
            count = static_cast<int>(groups.size()) * 2;  // some services don't say how many
        }
        if (count > 65536) {
            return std::nullopt;
        }
        groups.resize(static_cast<std::size_t>(count));
    }
    ids.groups.assign(groups.begin(), groups.begin() + count);
    return ids;
}

FileWriteOutcome WriteWholeFile(const std::filesystem::path& path, std::string_view content,
                                const std::optional<AccountIds>& account) {
    const std::string path_text = path.string();
    // Beside the target (a rename never crosses file systems), named per process and
    // call so that two writers never share it.
    static std::atomic<unsigned> calls{0};
    const std::string temporary =
        (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) +
                               "." + std::to_string(calls++) + ".tmp"))
            .string();
    // Already this identity: nothing to take on (and an unprivileged process could not).
    if (!account || (account->uid == ::geteuid() && account->gid == ::getegid())) {
        return Outcome(
            WriteFileHere(path_text.c_str(), temporary.c_str(), content.data(), content.size()));
    }
    // Everything the child needs is prepared before the fork: it must not allocate.
    const std::vector<gid_t> groups(account->groups.begin(), account->groups.end());
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return {FileWriteResult::IdentityFailed, ErrorText(errno)};
    }
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return {FileWriteResult::IdentityFailed, ErrorText(error)};
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        ChildMain(pipe_fds[1], *account, groups, path_text.c_str(), temporary.c_str(),
                  content.data(), content.size());
    }
    ::close(pipe_fds[1]);
    ChildReport report;
    std::size_t got = 0;
    while (got < sizeof report) {
        ssize_t n =
            ::read(pipe_fds[0], reinterpret_cast<char*>(&report) + got, sizeof report - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof report) {
        return {FileWriteResult::IdentityFailed, "the writing process ended without a report"};
    }
    return Outcome(report);
}

}  // namespace vorna::platform
