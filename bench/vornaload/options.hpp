// Command line of vornaload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::bench::load {

struct Options {
    // fanout, capacity, storm, stream, slow, agents, zones, failover, late, seed
    std::string scenario;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::size_t agents = 1000;
    std::size_t processes = 0;  // 0: one per kAgentsPerProcess
    std::size_t alerts = 5;
    std::size_t message_bytes = 200;
    std::size_t slow = 100;
    // `late`: agents of --agents that are off when the alert goes out and connect during it.
    std::size_t late = 2000;
    long server_pid = 0;
    std::string store;
    std::size_t clients = 10000;  // seed: client keys; stream: what the store holds
    std::size_t zones = 500;      // seed, stream; zones: the zones holding half the agents
    unsigned timeout_s = 60;
    std::string json;
    // failover: where agents go when their server is lost, and how long they wait first
    // (a real agent waits about 2 s).
    std::string failover_host;
    std::uint16_t failover_port = 0;
    unsigned failover_wait_ms = 2000;
    std::string transport = "tls";  // or "plain" (a server with "AllowPlaintext" 1)
};

inline constexpr std::size_t kAgentsPerProcess = 5000;
// `zones`: the zone list must fit one alert request.
inline constexpr std::size_t kMaxAlertZones = 64;

// Parses argv (without the program name); on a usage error returns nullopt after
// writing the reason to `error`.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

std::size_t ProcessCount(const Options& options, std::size_t agents);

extern const char* const kUsage;

}  // namespace vorna::bench::load
