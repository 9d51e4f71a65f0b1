// One IPv4 TCP connection with bounded waits: the sender never blocks forever on a
// server that stops answering. After StartTls every byte goes through TLS. Each call
// runs the connection's own event loop until its operation is done or its wait is over.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vorna::sender {

// The first IPv4 address of a host name or dotted address.
std::optional<asio::ip::address_v4> ResolveIPv4(const std::string& host);

class TcpConnection {
  public:
    enum class ReceiveStatus { kData, kClosed, kTimedOut, kFailed };
    struct Received {
        ReceiveStatus status = ReceiveStatus::kFailed;
        std::string bytes;
    };

    // An unconnected IPv4 stream socket; null when the system refuses one.
    static std::unique_ptr<TcpConnection> Create();

    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // Empty once connected; else why not (timed_out when not made within `wait`).
    std::error_code Connect(const asio::ip::address_v4& address, std::uint16_t port,
                            std::chrono::milliseconds wait);
    // The TLS handshake over the connected socket within `wait`; false with the reason in
    // `error`. With `check_host` the server's certificate must name `host`.
    bool StartTls(asio::ssl::context& context, const std::string& host, bool check_host,
                  std::chrono::milliseconds wait, std::string& error);
    // The TLS session after StartTls (null before).
    SSL* Tls() const;

    // Writes all of `bytes`; the count written, or -1 when the connection failed.
    long Send(std::string_view bytes);
    // One receive of up to `max_bytes`, waiting at most `wait` for something to arrive.
    Received Receive(std::size_t max_bytes, std::chrono::milliseconds wait);
    void Close();

  private:
    TcpConnection();
    asio::ip::tcp::socket& Socket();
    // Runs the loop until `done` is set or `deadline` has passed; false on the deadline.
    bool RunUntil(const bool& done, std::chrono::steady_clock::time_point deadline);

    // What one operation ended with.
    struct Completion {
        std::error_code error;
        std::size_t count = 0;
        bool timed_out = false;
    };
    enum class OnTimeout { kCancel, kClose };
    // Starts an operation through `start` (given its completion handler) and runs the
    // loop until it ends or `wait` is over; an operation still running then is cancelled
    // (or its socket closed) and awaited, so nothing refers to this call afterwards.
    template <typename Start>
    Completion Await(Start start, std::chrono::milliseconds wait, OnTimeout on_timeout);

    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> tls_;
};

}  // namespace vorna::sender
