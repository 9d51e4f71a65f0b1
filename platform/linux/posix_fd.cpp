/*
 * POSIX descriptor helpers. UniqueFd owns one descriptor and closes it on Reset, pipes are made
 * close-on-exec, and WriteAll and ReadFull loop over partial transfers and EINTR. ReplaceWholeFile
 * writes a fresh temporary file, syncs it and renames it over the target, so readers see either
 * the old or the new contents whole.
 */
#include "platform/linux/posix_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorna::platform::posix {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int UniqueFd::Close() {
    if (fd_ < 0) {
        return 0;
    }
    // Linux frees the descriptor even when close() fails: never retried.
    const int result = ::close(Release());
    // EINTR counts as success because the descriptor is already freed; any other errno is
    // returned.
    return result == 0 || errno == EINTR ? 0 : errno;
}

int MakePipe(Pipe& pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return errno;
    }
    pipe.read.Reset(ends[0]);
    pipe.write.Reset(ends[1]);
    return 0;
}

int WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A zero-byte write would otherwise loop forever, so it becomes EIO.
        if (n == 0) {
            return EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Returns the count read, which is below size only at end of input, or -1 on an error other than
// EINTR.
ssize_t ReadFull(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

namespace {

// The folder part of `path` in `buffer` ("." when there is none); false when too long.
bool FolderOf(const char* path, char* buffer, std::size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        buffer[0] = '.';
        buffer[1] = '\0';
        return true;
    }
    // A slash at the start keeps the root: "/a" gives "/", and "x/y/z" gives "x/y".
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= size) {
        return false;
    }
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

// Best effort: the new file is in place either way, and some file systems cannot sync
// a folder at all.
void SyncFolderOf(const char* path) {
    char folder[4096];
    if (FolderOf(path, folder, sizeof folder)) {
        UniqueFd fd(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Valid()) {
            ::fsync(fd.Get());
        }
    }
}

}  // namespace

ReplaceFailure ReplaceWholeFile(const ReplaceSpec& spec) {
    struct stat target {};
    // With refuse_link, a symlink at the target fails with ELOOP before anything is written.
    if (spec.refuse_link && ::lstat(spec.path, &target) == 0 && S_ISLNK(target.st_mode)) {
        return {ReplaceStep::kCreate, ELOOP};
    }
    // O_EXCL with O_NOFOLLOW makes open fail on any existing name, a symlink included, rather than
    // write through it.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(spec.temporary, kFlags, spec.mode));
    if (!fd.Valid() && errno == EEXIST) {
        // Left behind by a run that died; unlink removes a link itself, not its target.
        ::unlink(spec.temporary);
        fd.Reset(::open(spec.temporary, kFlags, spec.mode));
    }
    if (!fd.Valid()) {
        return {ReplaceStep::kCreate, errno};
    }
    int error = 0;
    // exact_mode sets the mode past the umask, which would narrow the mode given to open.
    if (spec.exact_mode && ::fchmod(fd.Get(), spec.mode) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = WriteAll(fd.Get(), spec.data, spec.size);
    }
    if (error == 0 && ::fsync(fd.Get()) != 0) {
        error = errno;
    }
    // A close error counts only if nothing failed earlier.
    const int closed = fd.Close();
    if (error == 0) {
        error = closed;
    }
    if (error != 0) {
        ::unlink(spec.temporary);
        return {ReplaceStep::kWrite, error};
    }
    // The target keeps its old contents until the rename replaces it in one step.
    if (::rename(spec.temporary, spec.path) != 0) {
        error = errno;
        ::unlink(spec.temporary);
        return {ReplaceStep::kCreate, error};
    }
    if (spec.sync_folder) {
        // Syncing the folder makes the rename itself durable.
        SyncFolderOf(spec.path);
    }
    return {};
}

}  // namespace vorna::platform::posix
