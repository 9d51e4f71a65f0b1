// TLS over the sender's connection, and the check that the server at the other end is
// the one this sender trusts: nothing (no password) goes out before both have passed.
#pragma once

#include <asio/ssl/context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "protocol/server_trust.hpp"
#include "sender/send_outcome.hpp"
#include "sender/tcp_connection.hpp"

namespace vorna::sender {

struct SecureResult {
    // Set when the connection must not be used: why is in `text`.
    std::optional<SendOutcome> failure;
    // The line for the user: the failure, or how the server was recognised.
    std::string text;
    bool first_use = false;  // the key is trusted from now on
};

// `context` receives the TLS context; it must outlive the connection's TLS session.
// `known` (may be null) records a key trusted on first use.
SecureResult SecureConnection(TcpConnection& connection,
                              std::shared_ptr<asio::ssl::context>& context,
                              const ServerTrustSettings& trust, KnownServers* known,
                              const std::string& server, int port, std::chrono::milliseconds wait);

}  // namespace vorna::sender
