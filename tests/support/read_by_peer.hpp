// Sending in pieces that the other end reads one by one. TCP joins what was sent apart
// whenever the receiver is slower than the sender (loopback on a loaded machine does), so
// a test whose point is a message cut in pieces sends a piece, waits until the program at
// the other end has read it, and only then sends the next: each piece is a receive of its
// own. Works for any local peer, in this process or another: the kernel's socket
// diagnostics tell how much of a connection the peer's owner has read.
#pragma once

#include <chrono>

namespace vorna::test {

// True once everything sent on the connected TCP socket `fd` has been read by the
// program at the other end (or that end has gone, so nothing more will be read). Throws
// when the kernel cannot tell (no socket diagnostics).
bool ReadByPeer(int fd);

// Waits until the other end has read everything sent on `fd` so far; false when it has not
// within `limit`. Polls briefly: a test may cut a message into hundreds of pieces.
bool WaitReadByPeer(int fd, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace vorna::test
