// Loopback sockets for simulated peers: non-blocking, bound to one of many source
// addresses so thousands of connections don't share one ephemeral port range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorna::bench::load {

// Agents sharing one source address.
inline constexpr std::size_t kAgentsPerSource = 200;

// 127.0.1.1 .. 127.0.255.254 by index (wrapping), as a host-order address.
std::uint32_t SourceAddress(std::size_t index);

// Starts a non-blocking connect from `source` (host order; 0: any) to host:port.
// Returns the descriptor, or -1 with errno set.
int StartConnect(std::uint32_t source, const std::string& host, std::uint16_t port,
                 int receive_buffer = 0);

// SO_ERROR of a socket whose connect finished.
int ConnectError(int fd);

// Raises RLIMIT_NOFILE's soft limit to its hard limit; returns the new soft limit.
std::size_t RaiseFileLimit();

// Sends all of `data` on a blocking-or-not socket within `timeout_ms`; false on failure.
bool SendAll(int fd, const std::string& data, int timeout_ms);

}  // namespace vorna::bench::load
