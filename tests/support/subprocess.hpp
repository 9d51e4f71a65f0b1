// One way for tests to start another process: a program with arguments and extra
// environment, or a function in a forked copy of the test. Its standard streams and an
// optional report channel (descriptor 3 in a started program) can be pipes the test
// reads with a deadline; it is stopped (SIGTERM, then SIGKILL) and reaped when the
// object goes.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorna::test {

// Where one of the child's standard streams goes.
enum class Stream {
    kInherit,  // the test's own
    kNull,     // /dev/null
    kPipe,     // a pipe the test writes or reads
    kFile,     // output only: SpawnOptions::out_file / err_file (created, emptied)
    kToOut,    // standard error only: wherever standard output goes
};

// What the test reads from the child.
enum class Channel { kOut, kErr, kReport };

struct SpawnOptions {
    // "NAME=value" entries replacing inherited ones.
    std::vector<std::string> env;
    // Inherited variables whose names start so are left out (before `env` is added).
    std::vector<std::string> drop_env_prefixes;
    Stream in = Stream::kNull;
    Stream out = Stream::kPipe;
    Stream err = Stream::kPipe;
    std::filesystem::path out_file;
    std::filesystem::path err_file;
    // A pipe at the child's descriptor kReportFd, for programs told to print an address
    // or a number there (Xvfb -displayfd 3, dbus-daemon --print-address=3).
    bool report_channel = false;
    // Descriptors of the test the child keeps at their numbers (close-on-exec or not).
    std::vector<int> keep_fds;
};

class Subprocess {
  public:
    static constexpr int kReportFd = 3;

    // Starts `program` (looked up in PATH when it names no folder). Throws
    // std::runtime_error when it cannot be started.
    Subprocess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const SpawnOptions& options = {});
    // Runs `body` in a forked copy of this process; its result is the exit code. The
    // body gets the write end of the report channel.
    static Subprocess Fork(const std::function<int(int report_fd)>& body);

    ~Subprocess();
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&&) = delete;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t Pid() const { return pid_; }
    // Becomes readable (poll) once the child has ended.
    int ExitDescriptor() const { return pidfd_; }

    // The next line (without its line end) on a channel, read until `wait` runs out;
    // nullopt when it ran out or the channel ended first.
    std::optional<std::string> ReadLine(Channel channel, std::chrono::milliseconds wait);
    // What arrives on a channel within `wait` ("" when nothing did), after what earlier
    // reads left; nullopt once the channel has ended and nothing is left.
    std::optional<std::string> ReadSome(Channel channel, std::chrono::milliseconds wait);
    // Everything on a channel up to its end, or what came before `wait` ran out.
    std::string ReadAll(Channel channel, std::chrono::milliseconds wait);
    // Feeds `input` to standard input, closes it, and reads standard output and error
    // to their ends. Each stream must be a pipe to take part.
    std::pair<std::string, std::string> Communicate(std::string_view input);

    void Signal(int signal) const;
    // Exit code once it has ended within `wait` (-1 for a death by signal), else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds wait);
    // Exit code, waiting as long as it takes.
    int Wait();
    // Ends it: SIGTERM, and SIGKILL when it has not ended five seconds later.
    void Stop();

  private:
    Subprocess() = default;
    void Start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const SpawnOptions& options);
    int& Fd(Channel channel) { return read_fds_[static_cast<std::size_t>(channel)]; }
    std::string& Buffer(Channel channel) { return buffers_[static_cast<std::size_t>(channel)]; }
    // Reads once what is there within the deadline; false at the channel's end or when
    // the deadline passed with nothing to read.
    bool Fill(Channel channel, std::chrono::steady_clock::time_point deadline);
    void CloseAll();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_fd_ = -1;
    std::array<int, 3> read_fds_{-1, -1, -1};
    std::array<std::string, 3> buffers_;
    std::optional<int> status_;
};

}  // namespace vorna::test
