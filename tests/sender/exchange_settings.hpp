// What the tests of the sender's exchanges share: a logon at a scripted server on
// loopback, and timings without the closing pause.
#pragma once

#include <chrono>

#include "sender/alert_sender.hpp"
#include "sender/sender_options.hpp"

namespace vorna::test {

inline sender::AlertParameters LoopbackLogon(int port) {
    sender::AlertParameters p;
    p.server = "127.0.0.1";
    p.port = port;
    p.user_name = "admin";
    p.password = "secret";
    return p;
}

inline sender::ExchangeTimings QuickTimings(
    std::chrono::milliseconds receive = std::chrono::seconds(10)) {
    sender::ExchangeTimings t;
    t.closing_pause = std::chrono::milliseconds(0);
    t.connect_timeout = std::chrono::seconds(10);
    t.receive_timeout = receive;
    return t;
}

}  // namespace vorna::test
