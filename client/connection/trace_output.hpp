// Trace lines of the client on standard output (or any stream), whole lines from any
// thread without interleaving.
#pragma once

#include <iosfwd>
#include <mutex>
#include <string_view>

namespace vorna::client {

class TraceOutput {
  public:
    explicit TraceOutput(std::ostream& out) : out_(out) {}
    // Writes the text as it is and flushes.
    void Write(std::string_view text);

  private:
    std::ostream& out_;
    std::mutex mutex_;
};

}  // namespace vorna::client
