/*
 * Spawns programs with posix_spawn, or forks a function, and connects the child's standard streams
 * and an optional report descriptor to close-on-exec pipes that the test reads. Start builds the
 * file actions in an Actions object and spawns. It then closes the child's pipe ends so that reads
 * see an end once the child exits, and opens a pidfd so waits can poll for the child's end with a
 * deadline. Each Fill call does one read and appends it to a buffer per channel; ReadLine,
 * ReadSome, ReadAll and Communicate use up that buffer. The destructor runs Stop and then
 * CloseAll, so the child is signalled, reaped and its descriptors closed when the object goes.
 */
#include "tests/support/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/test_support.hpp"

namespace vorna::test {

namespace {

using Clock = std::chrono::steady_clock;

// Pipe ends sit above the standard descriptors and the report descriptor, so that
// moving one into place in the child never overwrites another.
constexpr int kLowestPipeFd = 10;

// Duplicates fd to the lowest free number at or above kLowestPipeFd, close-on-exec, and closes the
// original even when that fails. Example: pipe2 returning 3 and 4 gives ends at 10 and 11 or
// higher, so a later dup2 onto 3 cannot overwrite a pipe end.
int Lifted(int fd) {
    const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, kLowestPipeFd);
    ::close(fd);
    if (lifted < 0) {
        throw std::runtime_error("fcntl F_DUPFD_CLOEXEC failed");
    }
    return lifted;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe() {
    int fds[2];
    // Both ends stay close-on-exec through Lifted, so a child only receives an end that a dup2
    // file action puts in place.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    return {Lifted(fds[0]), Lifted(fds[1])};
}

// Resets to -1 so a second Close, from Communicate and later from CloseAll, does nothing.
void Close(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The child's file actions, and the child's pipe ends to close once it runs.
class Actions {
  public:
    Actions() { posix_spawn_file_actions_init(&actions_); }
    // Closing the child ends here covers a throw before CloseChildEnds runs; after that call they
    // are already -1.
    ~Actions() {
        posix_spawn_file_actions_destroy(&actions_);
        for (int& fd : child_ends_) {
            Close(fd);
        }
    }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;

    // Sets up descriptor `target` (0, 1 or 2); returns the test's pipe end or -1.
    int Stream(int target, test::Stream how, const std::filesystem::path& file) {
        // Only kPipe falls through to create a pipe; every other choice returns -1 and leaves the
        // test nothing to read or write.
        switch (how) {
            case test::Stream::kInherit:
                return -1;
            case test::Stream::kNull:
                posix_spawn_file_actions_addopen(&actions_, target, "/dev/null",
                                                 target == 0 ? O_RDONLY : O_WRONLY, 0);
                return -1;
            case test::Stream::kFile:
                posix_spawn_file_actions_addopen(&actions_, target, file.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
                return -1;
            case test::Stream::kToOut:
                // File actions run in order, so this copies whatever descriptor 1 is at that
                // point; Start sets up standard output before standard error for this reason.
                posix_spawn_file_actions_adddup2(&actions_, 1, target);
                return -1;
            case test::Stream::kPipe:
                break;
        }
        // For input the child gets the read end at 0 and the test keeps the write end; for output
        // it is the reverse. The dup2 copy in the child is not close-on-exec, and the original
        // child end is closed after the spawn.
        const Pipe pipe = MakePipe();
        const bool input = target == 0;
        posix_spawn_file_actions_adddup2(&actions_, input ? pipe.read : pipe.write, target);
        child_ends_.push_back(input ? pipe.read : pipe.write);
        return input ? pipe.write : pipe.read;
    }

    // A pipe whose write end is descriptor `target` in the child (there without
    // close-on-exec); returns the test's read end.
    int Report(int target) {
        const Pipe pipe = MakePipe();
        posix_spawn_file_actions_adddup2(&actions_, pipe.write, target);
        child_ends_.push_back(pipe.write);
        return pipe.read;
    }

    // Keeps `fd` open across the exec: a duplication onto itself clears close-on-exec.
    void Keep(int fd) { posix_spawn_file_actions_adddup2(&actions_, fd, fd); }

    posix_spawn_file_actions_t* Get() { return &actions_; }
    // Called right after spawning: while the test still holds a child's write end, a read would
    // never see end of file after the child exits.
    void CloseChildEnds() {
        for (int& fd : child_ends_) {
            Close(fd);
        }
    }

  private:
    posix_spawn_file_actions_t actions_;
    std::vector<int> child_ends_;
};

// Points into the strings' own storage and ends with the null the exec calls need, so the strings
// must outlive the spawn and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int OpenPidfd(pid_t pid) {
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        throw std::runtime_error(std::string("pidfd_open failed: ") + std::strerror(errno));
    }
    return fd;
}

// Whether `fd` has something to read (or its end) before the deadline.
bool Ready(int fd, Clock::time_point deadline) {
    // The remaining time is recomputed after each EINTR, so the total wait never passes the
    // deadline; a deadline already past polls once with timeout 0. Any other poll error counts as
    // not ready.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

// Any end other than a normal exit, such as death by SIGKILL, gives -1.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The constructor cleans up itself because no destructor runs for an object whose constructor
// throws. Start can throw after the spawn, at pidfd_open, so a running child is killed and reaped
// and every opened descriptor is closed before the rethrow.
Subprocess::Subprocess(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const SpawnOptions& options) {
    try {
        Start(program, args, options);
    } catch (...) {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        CloseAll();
        throw;
    }
}

void Subprocess::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const SpawnOptions& options) {
    Actions actions;
    input_fd_ = actions.Stream(0, options.in, {});
    Fd(Channel::kOut) = actions.Stream(1, options.out, options.out_file);
    Fd(Channel::kErr) = actions.Stream(2, options.err, options.err_file);
    if (options.report_channel) {
        Fd(Channel::kReport) = actions.Report(kReportFd);
    }
    for (const int fd : options.keep_fds) {
        actions.Keep(fd);
    }

    std::vector<std::string> argv_store{program.string()};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<std::string> env_store;
    // An entry is dropped only when it starts with a listed prefix and is not itself one of
    // options.env. Example: with prefix PYTHON, PYTHONVORNATEST=x goes, but PYTHONPATH=/kept,
    // given in env, stays.
    for (auto& entry : MergeEnvironment(options.env)) {
        bool dropped = false;
        for (const auto& prefix : options.drop_env_prefixes) {
            const bool added =
                std::find(options.env.begin(), options.env.end(), entry) != options.env.end();
            dropped = dropped || (!added && entry.starts_with(prefix));
        }
        if (!dropped) {
            env_store.push_back(std::move(entry));
        }
    }
    auto argv = Pointers(argv_store);
    auto envp = Pointers(env_store);
    // A program with no '/' is looked up in PATH through posix_spawnp; any other path is used as
    // given.
    const bool search = program.string().find('/') == std::string::npos;
    const int rc =
        search ? posix_spawnp(&pid_, argv[0], actions.Get(), nullptr, argv.data(), envp.data())
               : posix_spawn(&pid_, argv[0], actions.Get(), nullptr, argv.data(), envp.data());
    // Runs whether or not the spawn succeeded, so the child's ends never stay open in the test.
    actions.CloseChildEnds();
    if (rc != 0) {
        // Reset so the constructor's cleanup does not signal whatever value the failed call left.
        pid_ = -1;
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    }
    pidfd_ = OpenPidfd(pid_);
}

// Only the report channel is a pipe here; the forked child shares the test's own standard streams.
Subprocess Subprocess::Fork(const std::function<int(int report_fd)>& body) {
    const Pipe report = MakePipe();
    Subprocess child;
    child.pid_ = ::fork();
    if (child.pid_ < 0) {
        ::close(report.read);
        ::close(report.write);
        throw std::runtime_error("fork failed");
    }
    if (child.pid_ == 0) {
        ::close(report.read);
        // 100 is the exit code when body throws. _exit skips the atexit handlers and static
        // destructors of the copied test process.
        int code = 100;
        try {
            code = body(report.write);
        } catch (...) {
        }
        ::_exit(code);
    }
    ::close(report.write);
    // The parent has closed its write end, so ReadAll sees end of file once the child exits.
    child.Fd(Channel::kReport) = report.read;
    child.pidfd_ = OpenPidfd(child.pid_);
    return child;
}

// The source is left with -1 for its pid and descriptors, so its destructor neither stops the
// child nor closes what moved.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      input_fd_(std::exchange(other.input_fd_, -1)),
      read_fds_(std::exchange(other.read_fds_, {-1, -1, -1})),
      buffers_(std::move(other.buffers_)),
      status_(other.status_) {}

Subprocess::~Subprocess() {
    Stop();
    CloseAll();
}

// Does nothing once the status is known or when no child was started. Otherwise it sends SIGTERM,
// waits up to five seconds, then sends SIGKILL and reaps with no limit.
void Subprocess::Stop() {
    if (pid_ > 0 && !status_) {
        Signal(SIGTERM);
        if (!Wait(std::chrono::seconds(5))) {
            Signal(SIGKILL);
            Wait();
        }
    }
}

void Subprocess::CloseAll() {
    Close(pidfd_);
    Close(input_fd_);
    for (int& fd : read_fds_) {
        Close(fd);
    }
}

// One read of at most 4096 bytes per call, and the loop repeats only after EINTR. At end of file
// or a read error the descriptor is closed, so later calls on that channel return false at once.
bool Subprocess::Fill(Channel channel, Clock::time_point deadline) {
    int& fd = Fd(channel);
    while (fd >= 0) {
        if (!Ready(fd, deadline)) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Close(fd);
            return false;
        }
        Buffer(channel).append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

std::optional<std::string> Subprocess::ReadLine(Channel channel, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::string& buffer = Buffer(channel);
    for (;;) {
        // Buffered bytes are served first, so when one read brought two lines, the second comes on
        // the next call without waiting.
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        // A last line without its newline stays in the buffer when the channel ends: "cut" gives
        // nullopt.
        if (!Fill(channel, deadline)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> Subprocess::ReadSome(Channel channel, std::chrono::milliseconds wait) {
    std::string& buffer = Buffer(channel);
    // Reads only when the buffer is empty. The result is nullopt only when nothing is buffered and
    // the channel has closed; a timeout with the descriptor still open gives an empty string.
    if (buffer.empty() && !Fill(channel, Clock::now() + wait) && Fd(channel) < 0) {
        return std::nullopt;
    }
    return std::exchange(buffer, {});
}

std::string Subprocess::ReadAll(Channel channel, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    // Repeats until the channel ends or the deadline passes; either way, what has arrived is
    // returned.
    while (Fill(channel, deadline)) {
    }
    return std::exchange(Buffer(channel), {});
}

std::pair<std::string, std::string> Subprocess::Communicate(std::string_view input) {
    // A program that exits before reading all its input must not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (input_fd_ >= 0) {
        ::fcntl(input_fd_, F_SETFL, ::fcntl(input_fd_, F_GETFL) | O_NONBLOCK);
    }
    std::size_t written = 0;
    if (input.empty()) {
        // Empty input closes standard input at once, so the child sees end of file.
        Close(input_fd_);
    }
    int& out = Fd(Channel::kOut);
    int& err = Fd(Channel::kErr);
    // One poll interleaves writing and reading, so neither side fills a pipe and blocks the other;
    // the loop ends when all three descriptors are closed.
    while (out >= 0 || err >= 0 || input_fd_ >= 0) {
        std::vector<pollfd> fds;
        for (int fd : {out, err}) {
            if (fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        if (input_fd_ >= 0) {
            fds.push_back({input_fd_, POLLOUT, 0});
        }
        // No timeout: the call returns only once the child has closed its streams. A poll error
        // other than EINTR ends the loop with what has been read.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (const auto& p : fds) {
            if (p.revents == 0) {
                continue;
            }
            if (p.fd == input_fd_) {
                const ssize_t n =
                    ::write(input_fd_, input.data() + written, input.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                }
                // Input closes after its last byte, or on a write error other than EAGAIN or
                // EINTR, such as EPIPE when the child stopped reading.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                    Close(input_fd_);
                }
                continue;
            }
            // The deadline has already passed, so Fill polls with timeout 0; that succeeds because
            // poll just reported the descriptor. A hang-up reads 0 bytes and closes the channel.
            Fill(p.fd == out ? Channel::kOut : Channel::kErr, Clock::now());
        }
    }
    return {std::exchange(Buffer(Channel::kOut), {}), std::exchange(Buffer(Channel::kErr), {})};
}

// No signal is sent once the status is known, because a reaped pid can belong to another process.
void Subprocess::Signal(int signal) const {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, signal);
    }
}

std::optional<int> Subprocess::Wait(std::chrono::milliseconds wait) {
    if (status_ || pid_ <= 0) {
        return status_;
    }
    // The pidfd becomes readable when the child ends.
    if (!Ready(pidfd_, Clock::now() + wait)) {
        return std::nullopt;
    }
    return Wait();
}

int Subprocess::Wait() {
    if (!status_ && pid_ > 0) {
        int status = 0;
        // The pidfd only showed that the child ended; waitpid reaps it and fetches the status,
        // retrying after EINTR.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Cached, so every later Wait returns the same code without reaping again.
        status_ = ExitCodeOf(status);
    }
    return status_.value_or(-1);
}

}  // namespace vorna::test
