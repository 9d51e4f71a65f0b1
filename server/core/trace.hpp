// Diagnostic traces on standard output, gated by the "Debug" setting: 0 writes
// nothing, any other level writes the connection traces, 98 adds zone loading and
// matching, 99 adds every receive, delivery and keep-alive. Each line starts with the
// local time, so traces can be laid beside the journal and the peers' own logs.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/calendar.hpp"

namespace vorna::server {

// ISO 8601 local time to the millisecond with the offset from UTC:
// "2026-12-12T21:40:05.123+01:00".
inline std::string TraceTimeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<milliseconds>(when.time_since_epoch());
    const auto seconds_part = floor<seconds>(since_epoch);
    const std::time_t time = static_cast<std::time_t>(seconds_part.count());
    const int millisecond = static_cast<int>((since_epoch - seconds_part).count());
    const std::tm local = platform::LocalCalendar(system_clock::from_time_t(time));
    const long offset_minutes = platform::UtcOffsetMinutes(local);
    const long offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    char text[48];
    const int n = std::snprintf(
        text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millisecond,
        offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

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
        const std::string stamp = TraceTimeStamp(std::chrono::system_clock::now());
        std::lock_guard lock(mutex_);
        out_ << Stamped(line.str(), stamp);
        out_.flush();
    }

    int Level() const { return level_; }

  private:
    // A trace may end in the middle of a line that a later one finishes: only a line's
    // start gets the stamp. Called under the mutex.
    std::string Stamped(std::string_view text, const std::string& stamp) const {
        std::string stamped;
        stamped.reserve(text.size() + stamp.size() + 1);
        for (char c : text) {
            if (at_line_start_) {
                stamped += stamp;
                stamped += ' ';
                at_line_start_ = false;
            }
            stamped += c;
            at_line_start_ = c == '\n';
        }
        return stamped;
    }

    int level_;
    std::ostream& out_;
    mutable std::mutex mutex_;
    mutable bool at_line_start_ = true;
};

}  // namespace vorna::server
