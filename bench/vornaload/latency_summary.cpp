/*
 * Sorts its own copy of the samples once, then reads the extremes and nearest-rank percentiles off
 * the sorted order and averages the values. The result renders either as a JSON object for reports
 * or as one aligned table line.
 */
#include "latency_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace vorna::bench::load {

std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

Summary Summarize(std::vector<double> values) {
    Summary summary;
    // An empty input gives the all-zero Summary with count 0.
    if (values.empty()) {
        return summary;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank takes index ceil(q·n), clamped to 1..n and made zero-based; with 10 values the
    // median is the 5th and p99 the 10th, and with one value both are that value.
    const auto rank = [&](double q) {
        const auto n = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
        return values[std::min(values.size(), std::max<std::size_t>(n, 1)) - 1];
    };
    summary.count = values.size();
    summary.min = values.front();
    summary.max = values.back();
    summary.median = rank(0.5);
    summary.p99 = rank(0.99);
    summary.mean =
        std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    return summary;
}

std::string SummaryJson(const Summary& s) {
    return "{\"count\": " + std::to_string(s.count) + ", \"min\": " + Number(s.min) +
           ", \"median\": " + Number(s.median) + ", \"p99\": " + Number(s.p99) +
           ", \"max\": " + Number(s.max) + ", \"mean\": " + Number(s.mean) + "}";
}

std::string SummaryText(const Summary& s) {
    char text[128];
    std::snprintf(text, sizeof text, "median %9.3f  p99 %9.3f  max %9.3f  (n=%zu)", s.median, s.p99,
                  s.max, s.count);
    return text;
}

}  // namespace vorna::bench::load
