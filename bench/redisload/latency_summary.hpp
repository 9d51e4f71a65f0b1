// Median, p99 and max of a set of latencies.
#pragma once

#include <cstddef>
#include <vector>

namespace vorna::bench::redis {

struct LatencySummary {
    std::size_t count = 0;
    double min_ms = 0;
    double median_ms = 0;
    double p99_ms = 0;  // nearest rank
    double max_ms = 0;
    double mean_ms = 0;
};

LatencySummary Summarize(std::vector<double> samples_ms);

}  // namespace vorna::bench::redis
