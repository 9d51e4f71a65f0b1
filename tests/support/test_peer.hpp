// A plain blocking TCP peer for talking to a server under test over loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::test {

class TestPeer {
  public:
    using Duration = std::chrono::milliseconds;

    // Connects to host:port, host an IPv4 or IPv6 address (throws on failure);
    // `bind_address` (IPv4 only) picks the local address.
    TestPeer(std::uint16_t port, const std::string& host = "127.0.0.1",
             const std::string& bind_address = {});
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    void Send(std::string_view bytes);
    // Everything that arrives within `wait` (stops early once `until` was seen).
    std::string Receive(Duration wait, std::string_view until = {});
    // Exactly n bytes, or fewer when the wait ran out or the peer closed.
    std::string ReceiveExactly(std::size_t n, Duration wait);
    // True when the server closed the connection within `wait` (what arrived is dropped).
    bool WaitClosed(Duration wait);
    void Close();
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace vorna::test
