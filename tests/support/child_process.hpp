// A program started in the background for a system test: its output goes to a file
// the test can poll, and it is stopped (SIGTERM, then SIGKILL) when the test ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorna::test {

class ChildProcess {
  public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& output,
                 const std::vector<std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return pid_; }
    // Standard output and error so far.
    std::string Output() const;
    // Waits until the output contains text; false when the wait ran out or it exited.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const;
    void Signal(int signal) const;
    // Exit code once it has ended within `wait` (-1 for a signal death), else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds wait);

  private:
    int pid_ = -1;
    std::filesystem::path output_;
    std::optional<int> status_;
};

}  // namespace vorna::test
