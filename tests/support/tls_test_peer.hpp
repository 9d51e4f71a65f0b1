// A blocking TLS client for tests: connects to a server on loopback, completes the
// handshake (presenting a key of its own when given), and sends and receives like
// TestPeer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/tls_identity.hpp"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace vorna::test {

class TlsTestPeer {
  public:
    using Duration = std::chrono::milliseconds;

    // Throws when the connection or the handshake fails.
    explicit TlsTestPeer(std::uint16_t port, const KeyAndCertificate* own = nullptr,
                         Duration wait = std::chrono::seconds(10));
    ~TlsTestPeer();
    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;

    void Send(std::string_view bytes);
    // Everything that arrives within `wait` (stops early once `until` was seen).
    std::string Receive(Duration wait, std::string_view until = {});
    // True when the server ended the connection within `wait`.
    bool WaitClosed(Duration wait);
    // The server's key fingerprint.
    std::string ServerFingerprint() const;

  private:
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    bool closed_ = false;
};

}  // namespace vorna::test
