// Loopback ports for tests that start servers of their own.
#pragma once

#include <cstdint>

namespace vorna::test {

// A loopback TCP port nobody uses right now, below the kernel's ephemeral range so that
// no outgoing connection or bind(0) takes it before the test's server binds it.
std::uint16_t FreeLoopbackPort();

// Whether something accepts connections on the loopback port now.
bool AcceptsOnLoopback(std::uint16_t port);

}  // namespace vorna::test
