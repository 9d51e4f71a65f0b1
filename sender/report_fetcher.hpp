// "vornasender -report MESSAGEID": log on like the sender and print the server's report
// of who has and has not seen that alert, as tab-separated lines for scripts. Progress
// goes to `err`, the report alone to `out`.
#pragma once

#include <iosfwd>
#include <string>

#include "sender/alert_sender.hpp"
#include "sender/send_outcome.hpp"
#include "sender/sender_options.hpp"

namespace vorna::sender {

SendOutcome FetchReport(const AlertParameters& parameters, const std::string& message_id,
                        std::ostream& out, std::ostream& err, const ExchangeTimings& timings = {});

}  // namespace vorna::sender
