// The identifier the server stamps on each alert: UTC time to the second, a hyphen and
// the alert's sequence number ("20240131235959-0001").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vorna {

// Sequence printed with at least four digits; 10000 and above take as many as they need.
std::string FormatMessageId(std::chrono::system_clock::time_point utc, std::uint32_t sequence);

// Alerts prepared since the server started. Starts at 0 and is incremented before each
// alert, so the first alert of a run is 0001; never reset while the owner lives.
class MessageIdSequence {
  public:
    // Counts one more alert and returns its identifier.
    std::string Next(std::chrono::system_clock::time_point utc);
    std::uint32_t Count() const { return count_; }

  private:
    std::uint32_t count_ = 0;
};

}  // namespace vorna
