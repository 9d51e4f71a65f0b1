#include "sender/tcp_connection.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio/ssl/error.hpp>
#include <asio/write.hpp>
#include <vector>

namespace vorna::sender {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A write to a server that stopped reading ends after this.
constexpr std::chrono::seconds kSendWait{30};
// The close_notify goes out; a server that never answers it costs at most this.
constexpr std::chrono::seconds kShutdownWait{1};

bool PeerClosed(const std::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

// OpenSSL's own text for a failed handshake, as a user would look it up.
std::string HandshakeFailure(const std::error_code& error) {
    if (error.category() == asio::error::get_ssl_category() && error.value() != 0) {
        char text[256];
        ERR_error_string_n(static_cast<unsigned long>(error.value()), text, sizeof text);
        return text;
    }
    return "the server ended the connection (is it a VORNA server with TLS?)";
}

}  // namespace

std::optional<asio::ip::address_v4> ResolveIPv4(const std::string& host) {
    if (host.empty()) {
        return std::nullopt;
    }
    asio::io_context io;
    tcp::resolver resolver(io);
    std::error_code error;
    const auto results = resolver.resolve(tcp::v4(), host, "", error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) {
            return entry.endpoint().address().to_v4();
        }
    }
    return std::nullopt;
}

TcpConnection::TcpConnection() : socket_(io_) {}

TcpConnection::~TcpConnection() {
    Close();
}

std::unique_ptr<TcpConnection> TcpConnection::Create() {
    std::unique_ptr<TcpConnection> connection(new TcpConnection());
    std::error_code error;
    connection->socket_.open(tcp::v4(), error);
    if (error) {
        return nullptr;
    }
    return connection;
}

tcp::socket& TcpConnection::Socket() {
    return tls_ ? tls_->next_layer() : socket_;
}

bool TcpConnection::RunUntil(const bool& done, Clock::time_point deadline) {
    while (!done) {
        io_.restart();
        // What is ready runs even when the wait is already over.
        if (io_.poll_one() > 0) {
            continue;
        }
        // Stopped: nothing is in flight that could still set `done`.
        if (io_.stopped() || Clock::now() >= deadline) {
            return false;
        }
        io_.run_one_until(deadline);
    }
    return true;
}

template <typename Start>
TcpConnection::Completion TcpConnection::Await(Start start, std::chrono::milliseconds wait,
                                               OnTimeout on_timeout) {
    Completion completion;
    bool done = false;
    start([&](const std::error_code& error, std::size_t count = 0) {
        completion.error = error;
        completion.count = count;
        done = true;
    });
    if (!RunUntil(done, Clock::now() + wait)) {
        completion.timed_out = true;
        std::error_code ignored;
        if (on_timeout == OnTimeout::kClose) {
            Socket().close(ignored);
        } else {
            Socket().cancel(ignored);
        }
        // Ended now, while what it refers to is alive; it may have ended just in time.
        RunUntil(done, Clock::time_point::max());
        completion.timed_out = completion.error == asio::error::operation_aborted;
    }
    return completion;
}

std::error_code TcpConnection::Connect(const asio::ip::address_v4& address, std::uint16_t port,
                                       std::chrono::milliseconds wait) {
    if (!Socket().is_open()) {
        return asio::error::bad_descriptor;
    }
    const auto connected = Await(
        [&](auto handler) {
            Socket().async_connect(tcp::endpoint(address, port),
                                   [handler](const std::error_code& e) { handler(e); });
        },
        wait, OnTimeout::kClose);
    return connected.timed_out ? std::make_error_code(std::errc::timed_out) : connected.error;
}

bool TcpConnection::StartTls(asio::ssl::context& context, const std::string& host, bool check_host,
                             std::chrono::milliseconds wait, std::string& error) {
    if (!Socket().is_open() || tls_) {
        error = "no connection";
        return false;
    }
    tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(socket_), context);
    if (check_host) {
        SSL_set1_host(tls_->native_handle(), host.c_str());
    }
    const auto handshake = Await(
        [&](auto handler) {
            tls_->async_handshake(asio::ssl::stream_base::client,
                                  [handler](const std::error_code& e) { handler(e); });
        },
        wait, OnTimeout::kClose);
    if (handshake.timed_out) {
        error = "no TLS answer from the server in time";
        return false;
    }
    if (handshake.error) {
        error = HandshakeFailure(handshake.error);
        return false;
    }
    return true;
}

SSL* TcpConnection::Tls() const {
    return tls_ ? tls_->native_handle() : nullptr;
}

long TcpConnection::Send(std::string_view bytes) {
    if (!Socket().is_open()) {
        return -1;
    }
    // Half a message on the wire after a timeout: the connection is of no further use.
    const auto sent = Await(
        [&](auto handler) {
            if (tls_) {
                asio::async_write(*tls_, asio::buffer(bytes.data(), bytes.size()), handler);
            } else {
                asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), handler);
            }
        },
        kSendWait, OnTimeout::kClose);
    return sent.error ? -1 : static_cast<long>(sent.count);
}

TcpConnection::Received TcpConnection::Receive(std::size_t max_bytes,
                                               std::chrono::milliseconds wait) {
    Received received;
    if (!Socket().is_open() || max_bytes == 0) {
        return received;
    }
    std::vector<char> buffer(max_bytes);
    // Cancelled after the wait, no byte is lost: what TLS already took in stays for the
    // next read.
    const auto read = Await(
        [&](auto handler) {
            if (tls_) {
                tls_->async_read_some(asio::buffer(buffer), handler);
            } else {
                socket_.async_read_some(asio::buffer(buffer), handler);
            }
        },
        wait, OnTimeout::kCancel);
    if (read.timed_out) {
        received.status = ReceiveStatus::kTimedOut;
    } else if (read.error) {
        received.status = PeerClosed(read.error) ? ReceiveStatus::kClosed : ReceiveStatus::kFailed;
    } else {
        received.status = ReceiveStatus::kData;
        received.bytes.assign(buffer.data(), read.count);
    }
    return received;
}

void TcpConnection::Close() {
    bool shut = true;
    if (tls_ && tls_->next_layer().is_open()) {
        // Best effort: tell the server the session ends, without waiting long for it.
        shut = false;
        tls_->async_shutdown([&shut](const std::error_code&) { shut = true; });
        RunUntil(shut, Clock::now() + kShutdownWait);
    }
    std::error_code ignored;
    Socket().close(ignored);
    // Whatever was still in flight ends now, while what it refers to is alive.
    RunUntil(shut, Clock::time_point::max());
    ERR_clear_error();
}

}  // namespace vorna::sender
