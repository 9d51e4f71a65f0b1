#include "json_report.hpp"

#include "latency_summary.hpp"

#include <cstdio>
#include <sstream>

namespace vorna::bench::redis {

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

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
    bool all_received = true;
    for (std::uint64_t count : result.receivers) {
        all_received = all_received && count == options.subscribers;
    }
    std::ostringstream out;
    out << "{\n"
        << "  \"scenario\": \"redis-fanout\",\n"
        << "  \"server\": \"redis-server\",\n"
        << "  \"subscribers\": " << options.subscribers << ",\n"
        << "  \"payload_bytes\": " << options.payload << ",\n"
        << "  \"publishes\": " << options.publishes << ",\n"
        << "  \"processes\": " << result.processes << ",\n"
        << "  \"file_limit\": " << result.file_limit << ",\n"
        << "  \"connect_s\": " << Number(result.connect_s) << ",\n"
        << "  \"latency_ms\": {\"median\": " << Number(latency.median_ms)
        << ", \"p99\": " << Number(latency.p99_ms) << ", \"max\": " << Number(latency.max_ms)
        << ", \"min\": " << Number(latency.min_ms) << ", \"mean\": " << Number(latency.mean_ms)
        << "},\n"
        << "  \"samples_ms\": " << Array(result.latency_ms, Number) << ",\n"
        << "  \"receivers\": "
        << Array(result.receivers, [](std::uint64_t n) { return std::to_string(n); }) << ",\n"
        << "  \"all_received\": " << (all_received ? "true" : "false") << "\n"
        << "}\n";
    return out.str();
}

}  // namespace vorna::bench::redis
