// "vornasender -report MESSAGEID": log on like the sender (over TLS, to the server this
// sender trusts) and print the server's report of who has and has not seen that alert,
// as tab-separated lines for scripts. Progress goes to `err`, the report alone to `out`.
#pragma once

#include <iosfwd>
#include <string>

#include "protocol/server_trust.hpp"
#include "sender/alert_sender.hpp"
#include "sender/send_outcome.hpp"
#include "sender/sender_options.hpp"

namespace vorna::sender {

// `trust` and `known` (may be null) as for AlertSender::SetTrust.
SendOutcome FetchReport(const AlertParameters& parameters, const std::string& message_id,
                        const ServerTrustSettings& trust, KnownServers* known, std::ostream& out,
                        std::ostream& err, const ExchangeTimings& timings = {});

}  // namespace vorna::sender
