// Accepts connections on the server port, keeps them in the connection table,
// receives their blocks and hands each to the dispatcher, and sends the keep-alive.
#pragma once

#include "server/core/connection_table.hpp"
#include "server/core/socket_information.hpp"
#include "server/core/trace.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace vorna::server {

using BlockHandler = std::function<void(SocketInformation&, std::string_view)>;

struct ListenerOptions {
    std::uint16_t port = 15202;
    std::chrono::milliseconds tickle_interval{900000};
    std::size_t queue_limit = SocketInformation::kDefaultQueueLimit;
    // Connections are queued by the kernel while the loop is busy; a registration
    // storm of thousands needs far more than the classic 5.
    int backlog = 4096;
    // TLS and plaintext on the one port; without a TLS context every peer is plaintext.
    TransportPolicy transport{};
};

class Listener : public ConnectionOwner {
  public:
    Listener(asio::io_context& io, ConnectionTable& table, const Trace& trace,
             ListenerOptions options);
    ~Listener() override;

    void SetBlockHandler(BlockHandler handler) { handler_ = std::move(handler); }

    // Binds and starts accepting and the keep-alive; the error when set-up failed
    // (traced, as the server then runs on without a listener).
    std::error_code Start();
    // The bound port (the real one when the setting asked for 0).
    std::uint16_t Port() const { return port_; }
    // Stops accepting and closes every connection.
    void Stop();

    // ConnectionOwner
    void OnBlock(SocketInformation& connection, std::string_view block) override;
    void OnOverflow(SocketInformation& connection, std::size_t bound) override;
    void OnTransportRefused(SocketInformation& connection, std::string_view why) override;
    void OnClosed(SocketInformation& connection) override;
    std::string& ReceiveBuffer() override { return receive_buffer_; }

  private:
    void Accept();
    void OnAccepted(const std::error_code& error, ServerSocket socket);
    void CreateSocketInformation(ServerSocket socket);
    void RemoveClosedConnections();
    void ScheduleTickle();
    void Tickle();

    asio::io_context& io_;
    ConnectionTable& table_;
    const Trace& trace_;
    ListenerOptions options_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer tickle_timer_;
    asio::steady_timer accept_retry_timer_;
    BlockHandler handler_;
    std::string receive_buffer_;
    SharedMessage tickle_message_;
    // Connections that ended since the last removal pass.
    std::vector<std::shared_ptr<SocketInformation>> closed_;  // one byte shared by every connection
    std::uint16_t port_ = 0;
    std::uint64_t next_serial_ = 1;
    bool stopped_ = false;
};

}  // namespace vorna::server
