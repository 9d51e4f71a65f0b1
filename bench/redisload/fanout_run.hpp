// One comparison run: subscriber processes forked and connected, then the publishes sent
// one at a time from this process, each waited for until every subscriber holds it.
#pragma once

#include "options.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorna::bench::redis {

struct FanoutResult {
    std::size_t processes = 0;
    std::size_t file_limit = 0;
    double connect_s = 0;                  // until every subscriber was confirmed
    std::vector<double> latency_ms;        // per publish: send to the last complete receipt
    std::vector<std::uint64_t> receivers;  // per publish: the count PUBLISH answered
    // Per publish, with --server-pid: redis-server's CPU time from the send to the last
    // receipt, in ms.
    std::vector<double> cpu_ms;
};

// Throws std::runtime_error when a subscriber process fails or a wait runs out; every
// subscriber process is stopped and reaped before it returns or throws.
FanoutResult RunFanout(const Options& options);

}  // namespace vorna::bench::redis
