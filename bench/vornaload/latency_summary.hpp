// Percentiles of a set of measurements (nearest rank).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorna::bench::load {

struct Summary {
    std::size_t count = 0;
    double min = 0, median = 0, p99 = 0, max = 0, mean = 0;
};

Summary Summarize(std::vector<double> values);
// {"count": n, "min": x, "median": x, "p99": x, "max": x, "mean": x}
std::string SummaryJson(const Summary& summary);
// "median x  p99 x  max x" for the tables.
std::string SummaryText(const Summary& summary);
std::string Number(double value);

}  // namespace vorna::bench::load
