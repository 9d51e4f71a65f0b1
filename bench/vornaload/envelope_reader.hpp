// Cuts "<VORNA>" ... "</VORNA>" messages out of a byte stream, across receives, the way
// agents and consoles read the server. Bytes outside an envelope (the welcome, tickles)
// are dropped; a message that grows past the bound is dropped too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::bench::load {

class EnvelopeReader {
  public:
    explicit EnvelopeReader(std::size_t bound) : bound_(bound) {}

    void Append(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete message into `message`; false when none is complete yet.
    bool Next(std::string& message);
    // Whether the bytes not yet cut hold `literal` (for messages without an envelope).
    bool Holds(std::string_view literal) const {
        return buffer_.find(literal) != std::string::npos;
    }
    void Clear() { buffer_.clear(); }

  private:
    std::size_t bound_;
    std::string buffer_;
};

}  // namespace vorna::bench::load
