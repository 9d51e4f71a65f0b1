// A program started in the background for a system test: its standard output and error
// are collected as they come (and kept in a file), tests wait for a text in them, and it
// is stopped (SIGTERM, then SIGKILL) when the test ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace vorna::test {

class ChildProcess {
  public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& output,
                 const std::vector<std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int Pid() const { return process_.Pid(); }
    // Standard output and error so far.
    std::string Output() const;
    // Waits until the output contains text; false when the wait ran out or the output
    // ended without it.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const;
    void Signal(int signal) const { process_.Signal(signal); }
    // Exit code once it has ended within `wait` (-1 for a signal death), else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds wait) { return process_.Wait(wait); }

  private:
    void Collect(Subprocess& process, std::filesystem::path output);

    Subprocess process_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
    std::atomic<bool> stop_ = false;
    std::thread collector_;
};

}  // namespace vorna::test
