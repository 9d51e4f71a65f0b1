// Loopback ports for tests that start servers of their own.
#pragma once

#include <cstdint>

namespace vorna::test {

// A loopback TCP port nobody listens on right now.
std::uint16_t FreeLoopbackPort();

// Whether something accepts connections on the loopback port now.
bool AcceptsOnLoopback(std::uint16_t port);

}  // namespace vorna::test
