// The sender's exchange with the server: connect, greet, identify as an initiator,
// authenticate, send one alert and read the broadcast status, reporting each step.
#pragma once

#include <chrono>
#include <iosfwd>

#include "protocol/server_trust.hpp"
#include "sender/send_outcome.hpp"
#include "sender/sender_options.hpp"

namespace vorna::sender {

struct ExchangeTimings {
    // The answer to the credentials is polled for: at most count x interval.
    std::chrono::milliseconds auth_poll_interval{500};
    int auth_poll_count = 10;
    // Longest wait for the connection, for "Welcome!" and for the broadcast status.
    std::chrono::milliseconds connect_timeout{30000};
    std::chrono::milliseconds receive_timeout{30000};
    // Pause after a failed connection and before the last line.
    std::chrono::milliseconds closing_pause{1000};
};

class AlertSender {
  public:
    // Why a connection failed goes to `err` as well, when given.
    explicit AlertSender(std::ostream& out, ExchangeTimings timings = {},
                         std::ostream* err = nullptr)
        : out_(out), err_(err), timings_(timings) {}

    // How the server is recognised (see protocol/server_trust.hpp); `known` (may be null)
    // records keys trusted on first use.
    void SetTrust(ServerTrustSettings trust, KnownServers* known) {
        trust_ = std::move(trust);
        known_ = known;
    }

    // Runs the whole exchange for one alert (for "-check" up to the answer to the
    // credentials); every step writes its text to `out`.
    SendOutcome Send(const AlertParameters& parameters);

  private:
    std::ostream& out_;
    std::ostream* err_;
    ExchangeTimings timings_;
    ServerTrustSettings trust_;
    KnownServers* known_ = nullptr;
};

}  // namespace vorna::sender
