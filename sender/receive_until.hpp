// The sender's one receive loop, shared by the alert exchange and the report: pieces
// may split an answer or join several, so each goes to a collector that says when the
// awaited answer is complete.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include "protocol/protocol_tags.hpp"
#include "sender/tcp_connection.hpp"

namespace vorna::sender {

enum class Waited { kMet, kClosed, kTimedOut };

// Hands every piece that arrives to `take` until it returns true, the connection ends,
// or `wait` is over.
template <typename Take>
Waited ReceiveUntil(TcpConnection& connection, std::chrono::milliseconds wait, Take take) {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto received =
            connection.Receive(protocol::kSenderReceiveBuffer, std::max(left, milliseconds(0)));
        if (received.status == TcpConnection::ReceiveStatus::kTimedOut) {
            return Waited::kTimedOut;
        }
        if (received.status != TcpConnection::ReceiveStatus::kData) {
            return Waited::kClosed;
        }
        if (take(received.bytes)) {
            return Waited::kMet;
        }
    }
}

}  // namespace vorna::sender
