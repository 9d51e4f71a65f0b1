#include "tests/support/child_process.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/test_support.hpp"

namespace vorna::test {

namespace {

using Clock = std::chrono::steady_clock;

SpawnOptions Options(const std::filesystem::path& output,
                     const std::vector<std::string>& extra_env) {
    SpawnOptions options;
    options.env = extra_env;
    options.out = Stream::kFile;
    options.out_file = output;
    options.err = Stream::kToOut;
    return options;
}

// The file's bytes from `offset` on.
std::string ReadFileFrom(const std::filesystem::path& path, std::size_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wakes on each write to a file.
class FileWatch {
  public:
    explicit FileWatch(const std::filesystem::path& file)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            throw std::runtime_error("cannot watch " + file.string());
        }
    }
    ~FileWatch() { ::close(fd_); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    int Fd() const { return fd_; }
    void Drain() const {
        char events[4096];
        while (::read(fd_, events, sizeof events) > 0) {
        }
    }

  private:
    int fd_;
};

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& output,
                           const std::vector<std::string>& extra_env)
    : output_(output), process_(program, args, Options(output, extra_env)) {}

std::string ChildProcess::Output() const {
    return ReadFile(output_);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const {
    // Watched before the first look, so that no write between the two goes unseen. Each
    // look reads only what is new (and the text's length before it): a chatty program's
    // whole output is not read again at every write.
    const FileWatch watch(output_);
    const auto deadline = Clock::now() + wait;
    std::size_t from = 0;
    const auto seen = [&] {
        const std::string fresh = ReadFileFrom(output_, from);
        const std::size_t keep = std::min(fresh.size(), text.empty() ? 0 : text.size() - 1);
        from += fresh.size() - keep;
        return fresh.find(text) != std::string::npos;
    };
    for (;;) {
        if (seen()) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[] = {{watch.Fd(), POLLIN, 0}, {process_.ExitDescriptor(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (fds[1].revents != 0) {
            return seen();  // ended: what it wrote is all there is
        }
        watch.Drain();
    }
}

}  // namespace vorna::test
