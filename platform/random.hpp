// The system's random source, for identities that must never repeat between machines.
#pragma once

#include <cstddef>

namespace vorna::platform {

// Fills `size` bytes from the kernel's random source; false when it cannot be read.
bool FillRandom(unsigned char* data, std::size_t size);

}  // namespace vorna::platform
