// A stand-in for systemctl in a temporary folder: a shell script that appends each
// call's arguments as one line to a log, answers is-active from a state file, and
// fails the commands listed in a fail file.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace vorna::test {

class FakeSystemctl {
  public:
    explicit FakeSystemctl(const std::filesystem::path& folder)
        : program_(folder / "systemctl"),
          log_(folder / "systemctl.log"),
          state_(folder / "systemctl.state"),
          stops_(folder / "systemctl.stops"),
          fail_(folder / "systemctl.fail") {
        WriteFile(program_, R"(#!/bin/sh
d=$(dirname "$0")
echo "$*" >> "$d/systemctl.log"
if grep -qx -e "$1" "$d/systemctl.fail" 2>/dev/null; then exit 1; fi
case "$1" in
  is-active)
    s=$(cat "$d/systemctl.state" 2>/dev/null)
    echo "${s:-inactive}"
    [ "$s" = active ] && exit 0
    exit 3 ;;
  stop) [ -e "$d/systemctl.stops" ] && echo inactive > "$d/systemctl.state" ;;
  start) echo active > "$d/systemctl.state" ;;
esac
exit 0
)");
        chmod(program_.c_str(), 0755);
        SetStopWorks(true);
    }

    const std::filesystem::path& Program() const { return program_; }

    // The word is-active prints ("active", "inactive", "failed", ...).
    void SetState(const std::string& word) { WriteFile(state_, word + "\n"); }
    // Whether "stop" makes the unit inactive.
    void SetStopWorks(bool works) {
        if (works) {
            WriteFile(stops_, "");
        } else {
            std::filesystem::remove(stops_);
        }
    }
    // Commands (first argument) that exit with 1.
    void FailCommands(const std::vector<std::string>& commands) {
        std::string text;
        for (const auto& c : commands) {
            text += c + "\n";
        }
        WriteFile(fail_, text);
    }

    // One entry per call: its arguments joined by spaces.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        std::istringstream in(ReadFile(log_));
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        return calls;
    }
    void ClearCalls() const { std::filesystem::remove(log_); }

  private:
    std::filesystem::path program_, log_, state_, stops_, fail_;
};

}  // namespace vorna::test
