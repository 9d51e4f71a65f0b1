// A program started in the background for a system test: its standard output and error
// go to a file the test reads, tests wait for a text in it (woken by each write and by
// the program's end, never by a timer), and it is stopped (SIGTERM, then SIGKILL) when
// the test ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/subprocess.hpp"

namespace vorna::test {

class ChildProcess {
  public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& output,
                 const std::vector<std::string>& extra_env = {});

    int Pid() const { return process_.Pid(); }
    // Standard output and error so far.
    std::string Output() const;
    // Waits until the output contains text; false when the wait ran out or the program
    // ended without writing it.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds wait) const;
    void Signal(int signal) const { process_.Signal(signal); }
    // Exit code once it has ended within `wait` (-1 for a signal death), else nullopt.
    std::optional<int> Wait(std::chrono::milliseconds wait) { return process_.Wait(wait); }

  private:
    std::filesystem::path output_;
    Subprocess process_;
};

}  // namespace vorna::test
