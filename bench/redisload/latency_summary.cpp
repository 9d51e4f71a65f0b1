/*
 * Sorts its own copy of the samples and takes min, max, median, nearest-rank p99 and mean from it.
 * Empty input returns all zeros.
 */
#include "latency_summary.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vorna::bench::redis {

LatencySummary Summarize(std::vector<double> samples_ms) {
    LatencySummary summary;
    if (samples_ms.empty()) {
        return summary;
    }
    std::sort(samples_ms.begin(), samples_ms.end());
    const std::size_t n = samples_ms.size();
    summary.count = n;
    summary.min_ms = samples_ms.front();
    summary.max_ms = samples_ms.back();
    summary.median_ms =
        n % 2 == 1 ? samples_ms[n / 2] : (samples_ms[n / 2 - 1] + samples_ms[n / 2]) / 2;
    // Nearest rank: 100 samples give rank 99, which is index 98, while 50 samples give ceil(49.5)
    // = 50, which is the maximum.
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
    summary.p99_ms = samples_ms[std::clamp<std::size_t>(rank, 1, n) - 1];
    summary.mean_ms =
        std::accumulate(samples_ms.begin(), samples_ms.end(), 0.0) / static_cast<double>(n);
    return summary;
}

}  // namespace vorna::bench::redis
