/*
 * Runs the accept loop and the keep-alive timer, and acts as ConnectionOwner for every accepted
 * SocketInformation. Each accepted socket is wrapped, given a serial, added to the table and
 * started. Its blocks are traced and passed to the handler set by SetBlockHandler, and its closure
 * is queued and later removed from the table in a posted pass. Accepting and tickles begin only
 * after Start has bound and listened. Stop runs once, also from the destructor, and closes every
 * connection.
 */
#include "server/core/listener.hpp"

#include "protocol/protocol_tags.hpp"
#include "server/core/trace_mask.hpp"

#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

namespace vorna::server {

Listener::Listener(asio::io_context& io, ConnectionTable& table, const Trace& trace,
                   ListenerOptions options)
    : io_(io),
      table_(table),
      trace_(trace),
      options_(options),
      acceptor_(io),
      tickle_timer_(io),
      accept_retry_timer_(io),
      tickle_message_(std::make_shared<const std::string>(protocol::kTickle)) {
    // ReceiveBuffer hands this single string to every connection, so it is reserved once here.
    receive_buffer_.reserve(protocol::kServerReceiveBuffer);
}

Listener::~Listener() {
    Stop();
}

std::error_code Listener::Start() {
    std::error_code ec;
    // One socket for IPv6 and IPv4 peers; IPv4 alone where the system has no IPv6.
    asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), options_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // If dual-stack mode cannot be set, the IPv6 socket is closed and the IPv4 branch below
        // opens a fresh one.
        acceptor_.set_option(asio::ip::v6_only(false), ec);
        if (ec) {
            acceptor_.close();
        }
    }
    if (ec) {
        endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), options_.port);
        acceptor_.open(endpoint.protocol(), ec);
    }
    if (ec) {
        trace_(kTraceBasic, "socket() failed with error ", ec.value(), "\n");
        return ec;
    }
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor_.set_option(asio::ip::tcp::no_delay(true), ec);  // inherited by accepted sockets
    acceptor_.bind(endpoint, ec);
    if (ec) {
        trace_(kTraceBasic, "Binding failed with error ", ec.value(), "\n");
        acceptor_.close();
        return ec;
    }
    acceptor_.listen(options_.backlog, ec);
    if (ec) {
        trace_(kTraceBasic, "listen failed with error ", ec.value(), "\n");
        acceptor_.close();
        return ec;
    }
    // Read back after listen so that a configured port of 0 yields the port the system chose.
    port_ = acceptor_.local_endpoint().port();
    trace_(kTraceBasic, "Listening on port ", port_, "\n");
    // Accepting and the keep-alive start only after every set-up step has succeeded.
    Accept();
    ScheduleTickle();
    return {};
}

void Listener::Stop() {
    // The stopped flag makes the destructor's call harmless after an explicit Stop.
    if (stopped_) {
        return;
    }
    stopped_ = true;
    std::error_code ec;
    acceptor_.close(ec);
    tickle_timer_.cancel();
    accept_retry_timer_.cancel();
    // Close a copy: closing reports back and removes entries from the table.
    auto entries = table_.Entries();
    for (const auto& entry : entries) {
        entry->Close();
    }
}

void Listener::Accept() {
    acceptor_.async_accept(io_.get_executor(),
                           [this](const std::error_code& error, ServerSocket socket) {
                               OnAccepted(error, std::move(socket));
                           });
}

void Listener::OnAccepted(const std::error_code& error, ServerSocket socket) {
    // Closing the acceptor in Stop completes the pending accept with operation_aborted; that ends
    // the accept chain.
    if (stopped_ || error == asio::error::operation_aborted) {
        return;
    }
    if (error) {
        trace_(kTraceBasic, "accept() failed with error ", error.value(), "\n");
        // Out of descriptors or memory: accepting again at once would spin.
        accept_retry_timer_.expires_after(std::chrono::milliseconds(100));
        accept_retry_timer_.async_wait([this](const std::error_code& e) {
            if (!e && !stopped_) {
                Accept();
            }
        });
        return;
    }
    // Only a successful accept re-arms at once; each accept queues the next one.
    CreateSocketInformation(std::move(socket));
    Accept();
}

void Listener::CreateSocketInformation(ServerSocket socket) {
    // The socket is closed at once when the table is full, so it never gets a SocketInformation or
    // a table entry.
    if (table_.Full()) {
        trace_(kTraceBasic, "Connection table full (", table_.Count(),
               "): closing the new connection.\n");
        std::error_code ec;
        socket.close(ec);
        return;
    }
    auto connection = std::make_shared<SocketInformation>(
        std::move(socket), *this, options_.queue_limit, &options_.transport);
    // Serials start at 1 and increase with each connection that reaches the table.
    connection->serial = next_serial_++;
    const std::string address = connection->PeerAddress();
    trace_(kTraceBasic, "Peer IP address: ", address, ":", connection->Peer().port(), "\n");
    if (address == "127.0.0.1" || address == "::1") {
        trace_(kTraceBasic, "Connection from local machine established.\r\n");
    }
    // Full was checked above, so the position has a value.
    auto position = table_.Add(connection);
    trace_(kTraceBasic, "Accepted socket: ", *position, "\n\n");
    connection->Start();
}

void Listener::OnBlock(SocketInformation& connection, std::string_view block) {
    // The block is formatted only when the all-level trace is enabled.
    if (trace_.Enabled(kTraceAll)) {
        trace_(kTraceAll, "(", connection.SocketId(), ")", connection.computer_name, "\\",
               connection.user_name, " <", connection.os_version, ">\n", MaskPasswords(block),
               "\n");
    }
    // With no handler set, blocks are traced and then dropped.
    if (handler_) {
        handler_(connection, block);
    }
}

void Listener::OnOverflow(SocketInformation& connection, std::size_t bound) {
    trace_(kTraceBasic, "Message longer than ", bound, " bytes on socket <", connection.SocketId(),
           ">: closing the connection.\n");
}

void Listener::OnTransportRefused(SocketInformation& connection, std::string_view why) {
    trace_(kTraceBasic, "Connection from ", connection.PeerAddress(), " refused: ", why, "\n");
}

void Listener::OnClosed(SocketInformation& connection) {
    // Closing can happen in the middle of a walk over the table (a send fails during
    // fan-out): take entries out only once that walk is over, all in one pass.
    if (closed_.empty()) {
        asio::post(io_, [this] { RemoveClosedConnections(); });
    }
    closed_.push_back(connection.shared_from_this());
}

void Listener::RemoveClosedConnections() {
    std::unordered_set<const SocketInformation*> gone;
    for (const auto& connection : closed_) {
        gone.insert(connection.get());
    }
    // Positions arrive as RemoveAll reports them, in ascending order.
    table_.RemoveAll(gone, [this](std::size_t position) {
        trace_(kTraceBasic, "Closing socket: ", position, "\n");
    });
    closed_.clear();
}

void Listener::ScheduleTickle() {
    // A zero or negative interval turns the keep-alive off.
    if (options_.tickle_interval.count() <= 0) {
        return;
    }
    tickle_timer_.expires_after(options_.tickle_interval);
    // The timer is re-armed only after a tickle, so a cancelled wait or Stop ends the chain.
    tickle_timer_.async_wait([this](const std::error_code& error) {
        if (!error && !stopped_) {
            Tickle();
            ScheduleTickle();
        }
    });
}

void Listener::Tickle() {
    for (const auto& entry : table_.Entries()) {
        // Every connection is sent the same shared message object.
        entry->Send(tickle_message_);
        trace_(kTraceAll, "Sending TCP tickle on socket <", entry->SocketId(), ">\n\n");
    }
}

}  // namespace vorna::server
