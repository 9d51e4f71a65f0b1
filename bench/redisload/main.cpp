// redisload: the comparison for the fan-out benchmark. N subscribers on one redis channel,
// K PUBLISHes of a payload the size of a wrapped alert, each timed from its send to the
// last subscriber's complete receipt.
#include "fanout_run.hpp"
#include "json_report.hpp"
#include "latency_summary.hpp"
#include "options.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

// Parses the arguments, runs the fan-out and prints a summary of the last-receipt latencies. With
// --help, ParseOptions returns no options and an empty error, so the usage goes to stdout and the
// exit code is 0. A usage error prints the reason and the usage to stderr and exits 2. When server
// CPU times were collected, each one is scaled to microseconds per delivered copy. A publish that
// reached a different number of receivers than there are subscribers prints a single note. An
// exception from the run, or a JSON report that cannot be written, exits 1.
int main(int argc, char** argv) {
    using namespace vorna::bench::redis;
    std::string error;
    const std::optional<Options> options =
        ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        if (!error.empty()) {
            std::cerr << "redisload: " << error << "\n";
        }
        (error.empty() ? std::cout : std::cerr) << kUsage;
        return error.empty() ? 0 : 2;
    }
    try {
        const FanoutResult result = RunFanout(*options);
        const LatencySummary latency = Summarize(result.latency_ms);
        std::printf(
            "redis fan-out: %zu subscribers in %zu processes (connected in %.2f s), "
            "%zu-byte payload, %zu publishes\n",
            options->subscribers, result.processes, result.connect_s, options->payload,
            options->publishes);
        std::printf("  last receipt ms: median %.3f  p99 %.3f  max %.3f  (min %.3f)\n",
                    latency.median_ms, latency.p99_ms, latency.max_ms, latency.min_ms);
        if (!result.cpu_ms.empty()) {
            std::vector<double> per_copy;
            for (double ms : result.cpu_ms) {
                // Multiplying milliseconds by 1000 gives microseconds, which are then spread over
                // the subscribers: 50 ms of CPU for 10,000 subscribers is 5 us per copy.
                per_copy.push_back(ms * 1000.0 / static_cast<double>(options->subscribers));
            }
            const LatencySummary cpu = Summarize(per_copy);
            std::printf("  redis-server CPU per copy (us): median %.3f  max %.3f\n", cpu.median_ms,
                        cpu.max_ms);
        }
        for (std::uint64_t count : result.receivers) {
            if (count != options->subscribers) {
                std::printf("  note: PUBLISH reached %llu subscribers, not %zu\n",
                            static_cast<unsigned long long>(count), options->subscribers);
                // Only the first mismatching count is printed.
                break;
            }
        }
        if (!options->json.empty()) {
            std::ofstream file(options->json);
            file << JsonReport(*options, result);
            // The flush result also reflects an earlier failure to open or write the file, because
            // the stream's failure state persists.
            if (!file.flush()) {
                std::cerr << "redisload: cannot write " << options->json << "\n";
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "redisload: " << e.what() << "\n";
        return 1;
    }
}
