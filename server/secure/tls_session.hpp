// The TLS side of one accepted connection, driven by the connection's own readiness
// waits: reads and writes never block, and say which way the socket must be ready
// before they can go on. A plaintext connection has none of this.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace vorna::server::secure {

class TlsSession {
  public:
    enum class Status {
        kDone,       // `count` bytes moved
        kWantRead,   // try again once the socket is readable
        kWantWrite,  // try again once the socket is writable
        kClosed,     // the peer ended the session
        kFailed,     // handshake or record error: drop the connection
    };
    struct Result {
        Status status = Status::kFailed;
        std::size_t count = 0;
    };

    // Server side of a session on a connected, non-blocking socket the caller keeps
    // owning; nullptr when OpenSSL refuses.
    static std::unique_ptr<TlsSession> Accept(SSL_CTX* context, int fd);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The handshake runs within the first reads.
    Result Read(char* data, std::size_t size);
    Result Write(const char* data, std::size_t size);
    // Decrypted bytes held inside that no socket readiness will announce.
    bool Pending() const;
    // A best-effort close_notify before the socket goes.
    void Shutdown();

    bool HandshakeDone() const { return handshake_done_; }
    // The fingerprint of the key the peer presented in its certificate; empty when none.
    std::string PeerKeyFingerprint() const;
    // Why the last kFailed came about, for the trace.
    std::string LastError() const { return last_error_; }

  private:
    explicit TlsSession(SSL* ssl) : ssl_(ssl) {}
    Result Outcome(int returned);
    void NoteHandshake();

    SSL* ssl_;
    std::string last_error_;
    bool handshake_done_ = false;
};

}  // namespace vorna::server::secure
