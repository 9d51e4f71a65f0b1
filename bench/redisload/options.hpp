// Command line of redisload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::bench::redis {

struct Options {
    std::string host = "127.0.0.1";
    std::uint16_t port = 6379;
    std::size_t subscribers = 1000;
    std::size_t payload = 512;  // bytes of each published message
    std::size_t publishes = 10;
    std::size_t processes = 0;  // 0: as many as the per-process bound needs
    std::size_t per_process = 5000;
    std::size_t per_source = 1000;  // subscribers sharing one loopback source address
    std::string channel = "vorna";
    std::string json;         // file for the JSON report; empty: none
    unsigned timeout_s = 30;  // per phase: connecting, and each publish
    unsigned gap_ms = 20;     // pause between one publish's last receipt and the next
    long server_pid = 0;      // redis-server, for its CPU time per copy; 0: not measured
};

// Parses argv; on a usage error returns nullopt after writing the reason to `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// How many subscriber processes the options ask for.
std::size_t ProcessCount(const Options& options);

extern const char* const kUsage;

}  // namespace vorna::bench::redis
