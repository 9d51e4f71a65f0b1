// TCP sockets to a loopback server from chosen loopback source addresses, so that tens of
// thousands of connections do not share one source address's ephemeral ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorna::bench::redis {

class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The n-th source address: 127.1.0.1, 127.1.0.2, ... (never 127.0.0.1, the server's).
std::string SourceAddress(std::size_t n);

// Blocking connect from `source` (empty: the kernel's choice) to host:port; the socket is
// left non-blocking with TCP_NODELAY. Throws std::runtime_error naming the failing call.
Socket ConnectFrom(const std::string& source, const std::string& host, std::uint16_t port);

// Writes all of `bytes` to a non-blocking socket, waiting for room up to `timeout_ms`.
void WriteAll(const Socket& socket, const std::string& bytes, int timeout_ms);

// Raises the soft open-file limit to the hard one; returns the new soft limit.
std::size_t RaiseFileLimit();

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the machine.
std::int64_t NowNs();

}  // namespace vorna::bench::redis
