/*
 * Wraps one OpenSSL server session over a non-blocking socket the caller owns. Accept builds it,
 * then Read and Write drive both the handshake and the records and turn OpenSSL's return into a
 * Status. NoteHandshake runs after every read and write, and Shutdown sends close_notify only once
 * NoteHandshake has seen the handshake finish.
 */
#include "server/secure/tls_session.hpp"

#include "platform/tls_socket.hpp"

#include "protocol/key_fingerprint.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <climits>

namespace vorna::server::secure {

std::unique_ptr<TlsSession> TlsSession::Accept(SSL_CTX* context, int fd) {
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr) {
        return nullptr;
    }
    // When the socket cannot be attached, no session owns ssl yet, so it is freed here.
    if (!platform::AttachSocket(ssl, fd)) {
        SSL_free(ssl);
        return nullptr;
    }
    // In accept state, the first SSL_read_ex runs the server half of the handshake.
    SSL_set_accept_state(ssl);
    return std::unique_ptr<TlsSession>(new TlsSession(ssl));
}

TlsSession::~TlsSession() {
    SSL_free(ssl_);
}

// SSL_get_error is only reliable when the error queue was empty before the call, which is why Read
// and Write clear it first. Any other error, a dropped TCP connection included, takes the oldest
// queued error text, or "connection lost" when the queue is empty.
TlsSession::Result TlsSession::Outcome(int returned) {
    switch (SSL_get_error(ssl_, returned)) {
        case SSL_ERROR_WANT_READ:
            return {Status::kWantRead, 0};
        case SSL_ERROR_WANT_WRITE:
            return {Status::kWantWrite, 0};
        case SSL_ERROR_ZERO_RETURN:
            return {Status::kClosed, 0};
        default: {
            const unsigned long code = ERR_get_error();
            char text[256] = "connection lost";
            if (code != 0) {
                ERR_error_string_n(code, text, sizeof text);
            }
            last_error_ = text;
            ERR_clear_error();
            return {Status::kFailed, 0};
        }
    }
}

TlsSession::Result TlsSession::Read(char* data, std::size_t size) {
    ERR_clear_error();
    std::size_t count = 0;
    const int returned = SSL_read_ex(ssl_, data, size, &count);
    NoteHandshake();
    if (returned == 1) {
        return {Status::kDone, count};
    }
    return Outcome(returned);
}

TlsSession::Result TlsSession::Write(const char* data, std::size_t size) {
    ERR_clear_error();
    std::size_t count = 0;
    const int returned = SSL_write_ex(ssl_, data, size, &count);
    NoteHandshake();
    if (returned == 1) {
        return {Status::kDone, count};
    }
    return Outcome(returned);
}

bool TlsSession::Pending() const {
    return SSL_pending(ssl_) > 0;
}

void TlsSession::Shutdown() {
    // A session whose handshake never finished has no close_notify to send; the return is ignored,
    // so the peer's reply is never awaited.
    if (handshake_done_) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
}

void TlsSession::NoteHandshake() {
    if (!handshake_done_ && SSL_is_init_finished(ssl_) == 1) {
        handshake_done_ = true;
    }
}

std::string TlsSession::PeerKeyFingerprint() const {
    X509* certificate = SSL_get0_peer_certificate(ssl_);
    return CertificateKeyFingerprint(certificate);
}

}  // namespace vorna::server::secure
