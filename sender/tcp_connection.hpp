// One IPv4 TCP connection with bounded waits: the sender never blocks forever on a
// server that stops answering.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::sender {

// The first IPv4 address of a host name or dotted address (network byte order).
std::optional<std::uint32_t> ResolveIPv4(const std::string& host);

class TcpConnection {
  public:
    enum class ReceiveStatus { kData, kClosed, kTimedOut, kFailed };
    struct Received {
        ReceiveStatus status = ReceiveStatus::kFailed;
        std::string bytes;
    };

    // An unconnected IPv4 stream socket; nullopt when the system refuses one.
    static std::optional<TcpConnection> Create();

    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // False when the connection is refused or not made within `wait`; errno then says why.
    bool Connect(std::uint32_t address, std::uint16_t port, std::chrono::milliseconds wait);
    // Writes all of `bytes`; the count written, or -1 when the connection failed.
    long Send(std::string_view bytes);
    // One receive of up to `max_bytes`, waiting at most `wait` for something to arrive.
    Received Receive(std::size_t max_bytes, std::chrono::milliseconds wait);
    void Close();

  private:
    explicit TcpConnection(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vorna::sender
