#include "tests/support/child_process.hpp"

#include <fstream>

namespace vorna::test {

namespace {

SpawnOptions Options(const std::vector<std::string>& extra_env) {
    SpawnOptions options;
    options.env = extra_env;
    options.out = Stream::kPipe;
    options.err = Stream::kToOut;
    return options;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& output,
                           const std::vector<std::string>& extra_env)
    : process_(program, args, Options(extra_env)),
      collector_([this, output] { Collect(process_, output); }) {}

ChildProcess::~ChildProcess() {
    process_.Stop();
    // A grandchild may still hold the pipe open: the collector stops on the flag.
    stop_ = true;
    collector_.join();
}

// Drains the pipe as the child writes, so that a chatty child never blocks on it.
void ChildProcess::Collect(Subprocess& process, std::filesystem::path output) {
    std::ofstream record(output, std::ios::binary | std::ios::trunc);
    while (!stop_) {
        const auto chunk = process.ReadSome(Channel::kOut, std::chrono::milliseconds(100));
        if (!chunk) {
            break;
        }
        if (chunk->empty()) {
            continue;
        }
        record << *chunk << std::flush;
        std::lock_guard lock(mutex_);
        text_ += *chunk;
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::string ChildProcess::Output() const {
    std::lock_guard lock(mutex_);
    return text_;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return ended_ || text_.find(text) != std::string::npos; });
    return text_.find(text) != std::string::npos;
}

}  // namespace vorna::test
