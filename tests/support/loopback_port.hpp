// Loopback ports for tests that start servers of their own.
#pragma once

#include <cstdint>

namespace vorna::test {

// A loopback TCP port nobody uses right now, below the kernel's ephemeral range so that
// no outgoing connection or bind(0) takes it before the test's server binds it.
std::uint16_t FreeLoopbackPort();

// A loopback port held bound but not listening while the object lives: connections to
// it are refused, and nobody else can take it meanwhile.
class RefusingLoopbackPort {
  public:
    RefusingLoopbackPort();  // throws std::runtime_error when no port can be bound
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
    std::uint16_t Port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Whether something accepts connections on the loopback port now.
bool AcceptsOnLoopback(std::uint16_t port);

}  // namespace vorna::test
