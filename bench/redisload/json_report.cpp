/*
 * Formats a run's parameters and results as JSON text by string concatenation. Latencies and the
 * CPU cost per delivered copy are summarized with Summarize, and numbers are printed with three
 * decimals. The CPU entry is null when no CPU samples were taken.
 */
#include "json_report.hpp"

#include "latency_summary.hpp"

#include <cstdio>
#include <sstream>

namespace vorna::bench::redis {

namespace {

// For example, 1.5 becomes "1.500".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Joins the formatted values with ", " between brackets, and an empty vector gives "[]".
template <typename T, typename Format>
std::string Array(const std::vector<T>& values, Format format) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? "" : ", ") + format(values[i]);
    }
    return out + "]";
}

}  // namespace

std::string JsonReport(const Options& options, const FanoutResult& result) {
    const LatencySummary latency = Summarize(result.latency_ms);
    // True only if every PUBLISH reply counted all the subscribers, and also true when there were
    // no publishes.
    bool all_received = true;
    for (std::uint64_t count : result.receivers) {
        all_received = all_received && count == options.subscribers;
    }
    std::vector<double> per_copy_us;
    // Converts server CPU time per publish into microseconds per delivered copy. For example, 12
    // ms over 10000 subscribers gives 1.2.
    for (double ms : result.cpu_ms) {
        per_copy_us.push_back(ms * 1000.0 / static_cast<double>(options.subscribers));
    }
    std::string cpu = "null";
    if (!per_copy_us.empty()) {
        // The values are microseconds even though the summary fields carry _ms names.
        const LatencySummary summary = Summarize(per_copy_us);
        cpu = "{\"count\": " + std::to_string(summary.count) +
              ", \"min\": " + Number(summary.min_ms) +
              ", \"median\": " + Number(summary.median_ms) +
              ", \"p99\": " + Number(summary.p99_ms) + ", \"max\": " + Number(summary.max_ms) +
              ", \"mean\": " + Number(summary.mean_ms) + "}";
    }
    std::ostringstream out;
    out << "{\n"
        << "  \"scenario\": \"redis-fanout\",\n"
        << "  \"params\": {\"subscribers\": " << options.subscribers
        << ", \"processes\": " << result.processes << ", \"publishes\": " << options.publishes
        << ", \"payload_bytes\": " << options.payload << ", \"channel\": \"" << options.channel
        << "\", \"file_limit\": " << result.file_limit << "},\n"
        << "  \"results\": {\n"
        << "    \"connected\": " << options.subscribers << ",\n"
        << "    \"connect_s\": " << Number(result.connect_s) << ",\n"
        << "    \"payload_bytes\": " << options.payload << ",\n"
        << "    \"last_receipt_ms\": {\"count\": " << latency.count
        << ", \"min\": " << Number(latency.min_ms) << ", \"median\": " << Number(latency.median_ms)
        << ", \"p99\": " << Number(latency.p99_ms) << ", \"max\": " << Number(latency.max_ms)
        << ", \"mean\": " << Number(latency.mean_ms) << "},\n"
        << "    \"publishes\": " << Array(result.latency_ms, Number) << ",\n"
        << "    \"receivers\": "
        << Array(result.receivers, [](std::uint64_t n) { return std::to_string(n); }) << ",\n"
        << "    \"cpu_us_per_copy\": " << cpu << ",\n"
        << "    \"all_received\": " << (all_received ? "true" : "false") << "\n"
        << "  }\n"
        << "}\n";
    return out.str();
}

}  // namespace vorna::bench::redis
