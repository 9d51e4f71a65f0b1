// Descriptors and whole writes for the Linux implementations (internal to the platform
// library). Everything but UniqueFd's owner bookkeeping is a plain system call sequence,
// so it may run in a child forked from a threaded process.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vorna::platform::posix {

// Owns one descriptor and closes it once.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);
    // Closes now and says how: 0, or the errno of close() (a network file system may
    // report a failed write only here).
    int Close();

  private:
    int fd_ = -1;
};

// Both ends of a close-on-exec pipe; errno when the system refuses one.
struct Pipe {
    UniqueFd read;
    UniqueFd write;
};
int MakePipe(Pipe& pipe);

// Writes all `size` bytes, going on after signals and short writes: 0 or the errno.
int WriteAll(int fd, const void* data, std::size_t size);

// Reads until `size` bytes or the end of the input: the count read, or -1 on an error.
ssize_t ReadFull(int fd, void* data, std::size_t size);

// Which step of a whole-file replacement failed.
enum class ReplaceStep : int { kDone = 0, kCreate = 1, kWrite = 2 };
struct ReplaceFailure {
    ReplaceStep step = ReplaceStep::kDone;
    int error = 0;
};

struct ReplaceSpec {
    const char* path = nullptr;
    const char* temporary = nullptr;  // beside `path`: a rename never crosses file systems
    const char* data = nullptr;
    std::size_t size = 0;
    mode_t mode = 0644;
    bool exact_mode = true;    // else the umask applies
    bool sync_folder = true;   // the rename itself survives a crash
    bool refuse_link = false;  // a `path` that is a symbolic link fails (ELOOP)
};

// Writes the content to `temporary` (created anew: a link planted there is not followed),
// syncs it, checks its close, and renames it over `path`, so a reader sees the old file
// or the new one, never a half-written one; a link at `path` is replaced, never followed.
// On any failure `path` is left as it was and the temporary file is removed.
ReplaceFailure ReplaceWholeFile(const ReplaceSpec& spec);

}  // namespace vorna::platform::posix
