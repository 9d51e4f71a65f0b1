// What a subscriber process tells the coordinating process, one fixed-size record per
// event over a pipe shared by all of them (records below PIPE_BUF are written whole).
#pragma once

#include <cstdint>

namespace vorna::bench::redis {

enum class ReportKind : std::uint32_t {
    kReady = 1,     // every subscriber of the group is confirmed
    kReceived = 2,  // every subscriber of the group holds publish `index` completely
    kFailed = 3,    // the group gave up (reason on standard error)
};

struct GroupReport {
    std::uint32_t group = 0;
    ReportKind kind = ReportKind::kFailed;
    std::uint64_t index = 0;
    std::int64_t ns = 0;  // CLOCK_MONOTONIC of the event
};

}  // namespace vorna::bench::redis
