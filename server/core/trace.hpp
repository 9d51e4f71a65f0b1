// Diagnostic traces on standard output, gated by the "Debug" setting: 0 writes
// nothing, any other level writes the connection traces, 98 adds zone loading and
// matching, 99 adds every receive, delivery and keep-alive.
#pragma once

#include <iostream>
#include <mutex>
#include <sstream>

namespace vorna::server {

enum TraceLevel : int {
    kTraceBasic = 1,
    kTraceZones = 98,
    kTraceAll = 99,
};

class Trace {
  public:
    Trace(int debug_level, std::ostream& out) : level_(debug_level), out_(out) {}

    bool Enabled(int level) const {
        if (level_ <= 0) {
            return false;
        }
        if (level == kTraceZones) {
            return level_ == kTraceZones || level_ >= kTraceAll;
        }
        return level_ >= level;
    }

    // Writes the pieces as one unit so lines from several threads don't interleave.
    template <typename... Args>
    void operator()(int level, const Args&... args) const {
        if (!Enabled(level)) {
            return;
        }
        std::ostringstream line;
        (line << ... << args);
        std::lock_guard lock(mutex_);
        out_ << line.str();
        out_.flush();
    }

    int Level() const { return level_; }

  private:
    int level_;
    std::ostream& out_;
    mutable std::mutex mutex_;
};

}  // namespace vorna::server
