/*
 * Turns the redisload argument list into an Options value, starting from the header's defaults,
 * and holds the usage text that main prints. Every option takes exactly one value. Numbers go
 * through ParseNumber, which rejects a trailing character, overflow, or a value outside an
 * inclusive range. After the loop, the subscriber count is checked against the process count.
 * ProcessCount takes that count from --processes, or derives it from --per-process when
 * --processes is 0.
 */
#include "options.hpp"

#include <charconv>
#include <string_view>

namespace vorna::bench::redis {

const char* const kUsage =
    "usage: redisload [--host ADDR] [--port N] [--subscribers N] [--payload BYTES]\n"
    "                 [--publishes K] [--processes P] [--per-process N] [--per-source N]\n"
    "                 [--channel NAME] [--json FILE] [--timeout SECONDS] [--gap MS]\n"
    "                 [--server-pid PID]\n"
    "N subscribers (spread over P processes and loopback source addresses) subscribe to\n"
    "one channel; K PUBLISHes of BYTES bytes go out one at a time, each timed from its\n"
    "send to the last subscriber's complete receipt.\n";

namespace {

// Parses the whole of `text` as a T in [min, max]. `out` is left unchanged on any failure, so
// input such as "12x", or "-1" for an unsigned type, keeps the default.
template <typename T>
bool ParseNumber(std::string_view text, T& out, T min, T max) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options options;
    constexpr std::size_t kMaxCount = 1'000'000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Help is signalled by nullopt with an empty error, which main turns into exit code 0.
        if (name == "--help" || name == "-h") {
            error.clear();
            return std::nullopt;
        }
        // A name given as the last argument has no value to consume.
        if (i + 1 >= args.size()) {
            error = "missing value after " + name;
            return std::nullopt;
        }
        // The pre-increment consumes the value, so the next iteration reads the following name.
        const std::string& value = args[++i];
        bool ok = true;
        if (name == "--host") {
            options.host = value;
        } else if (name == "--port") {
            ok = ParseNumber<std::uint16_t>(value, options.port, 1, 65535);
        } else if (name == "--subscribers") {
            ok = ParseNumber<std::size_t>(value, options.subscribers, 1, kMaxCount);
        } else if (name == "--payload") {
            ok = ParseNumber<std::size_t>(value, options.payload, 0, 64 * 1024 * 1024);
        } else if (name == "--publishes") {
            ok = ParseNumber<std::size_t>(value, options.publishes, 1, 100'000);
        } else if (name == "--processes") {
            ok = ParseNumber<std::size_t>(value, options.processes, 1, 256);
        } else if (name == "--per-process") {
            ok = ParseNumber<std::size_t>(value, options.per_process, 1, 19'000);
        } else if (name == "--per-source") {
            ok = ParseNumber<std::size_t>(value, options.per_source, 1, 20'000);
        } else if (name == "--channel") {
            // Kept to plain text: it goes into the JSON report unescaped.
            ok = !value.empty() && value.find_first_of("\r\n\"\\") == std::string::npos;
            options.channel = value;
        } else if (name == "--json") {
            options.json = value;
        } else if (name == "--timeout") {
            ok = ParseNumber<unsigned>(value, options.timeout_s, 1, 3600);
        } else if (name == "--gap") {
            ok = ParseNumber<unsigned>(value, options.gap_ms, 0, 60'000);
        } else if (name == "--server-pid") {
            ok = ParseNumber<long>(value, options.server_pid, 1, 1L << 30);
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return std::nullopt;
        }
    }
    // An explicit --processes larger than the subscriber count, such as 8 processes for 5
    // subscribers, would leave some process with no subscriber.
    if (ProcessCount(options) > options.subscribers) {
        error = "more processes than subscribers";
        return std::nullopt;
    }
    // One process may hold at most 20,000 descriptors; keep room for the rest.
    constexpr std::size_t kMaxPerProcess = 19'900;
    const std::size_t processes = ProcessCount(options);
    // Ceiling division gives the largest share. 50,000 subscribers over 2 processes is 25,000
    // each, which is over the limit; 3 processes give 16,667 each.
    if ((options.subscribers + processes - 1) / processes > kMaxPerProcess) {
        error = "more than 19,900 subscribers in one process: raise --processes";
        return std::nullopt;
    }
    return options;
}

std::size_t ProcessCount(const Options& options) {
    if (options.processes != 0) {
        return options.processes;
    }
    // Ceiling division: 12,000 subscribers at 5,000 per process need 3 processes. per_process is
    // at least 1, so the division is defined.
    return (options.subscribers + options.per_process - 1) / options.per_process;
}

}  // namespace vorna::bench::redis
