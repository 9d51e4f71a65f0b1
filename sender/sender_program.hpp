// The vornasender command line as a whole: system description, usage, the alert.
#pragma once

#include <iosfwd>
#include <string_view>
#include <vector>

#include "sender/alert_sender.hpp"

namespace vorna::sender {

// `arguments` includes the program name first. Returns the exit code.
int RunSender(const std::vector<std::string_view>& arguments, std::ostream& out, std::ostream& err,
              const ExchangeTimings& timings = {});

}  // namespace vorna::sender
