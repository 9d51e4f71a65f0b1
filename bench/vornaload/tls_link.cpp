/*
 * Gives the load generator one set of read, write and send calls for plaintext and TLS peers. A
 * null SSL pointer sends each call to plain recv or send. Otherwise the call goes through an
 * OpenSSL session made from a single shared client context. Outcome turns OpenSSL's error codes
 * into recv-style results, so callers only handle byte counts, 0 and -1 with errno. Handshake
 * drives HandshakeStep, polling the socket in the direction TLS asks for.
 */
#include "tls_link.hpp"

#include "platform/tls_socket.hpp"

#include "loopback.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace vorna::bench::load {

namespace {

// One context per process, made on first use and kept until the process ends.
SSL_CTX* ClientContext() {
    // The static local is set up once, and C++ makes that first call thread-safe. Partial writes
    // let SSL_write_ex return after part of the buffer, as send does. The moving-buffer mode lets
    // a retry after EAGAIN pass a different buffer address.
    static SSL_CTX* const context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_mode(made, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                                   SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        return made;
    }();
    return context;
}

ssize_t Outcome(SSL* ssl, int returned) {
    // WANT_READ and WANT_WRITE become EAGAIN. A clean TLS close becomes 0, like end of stream.
    // Every other error clears the OpenSSL queue and is reported as ECONNRESET.
    switch (SSL_get_error(ssl, returned)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        default:
            ERR_clear_error();
            errno = ECONNRESET;
            return -1;
    }
}

}  // namespace

SSL* NewClientSession(int fd) {
    SSL* ssl = SSL_new(ClientContext());
    // If attaching the socket fails, the session is freed here, so the caller gets null and owns
    // nothing.
    if (ssl != nullptr && !platform::AttachSocket(ssl, fd)) {
        SSL_free(ssl);
        return nullptr;
    }
    if (ssl != nullptr) {
        SSL_set_connect_state(ssl);
    }
    return ssl;
}

int HandshakeStep(SSL* ssl, bool& wants_write) {
    // The error queue is emptied first, so SSL_get_error reports only on this call.
    ERR_clear_error();
    const int returned = SSL_do_handshake(ssl);
    if (returned == 1) {
        return 1;
    }
    const int reason = SSL_get_error(ssl, returned);
    wants_write = reason == SSL_ERROR_WANT_WRITE;
    // Only a wait on the socket gives 0. The caller must poll for writability when `wants_write`
    // is set, and for readability otherwise.
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
        return 0;
    }
    ERR_clear_error();
    return -1;
}

bool Handshake(SSL* ssl, int fd, int timeout_ms) {
    for (;;) {
        bool wants_write = false;
        const int step = HandshakeStep(ssl, wants_write);
        if (step != 0) {
            return step == 1;
        }
        pollfd p{fd, static_cast<short>(wants_write ? POLLOUT : POLLIN), 0};
        // Each wait gets the full timeout, so the whole handshake can take longer than
        // `timeout_ms` when it needs several round trips.
        if (poll(&p, 1, timeout_ms) <= 0) {
            return false;
        }
    }
}

ssize_t LinkRead(SSL* ssl, int fd, char* data, std::size_t size) {
    if (ssl == nullptr) {
        return recv(fd, data, size, MSG_DONTWAIT);
    }
    ERR_clear_error();
    std::size_t count = 0;
    const int returned = SSL_read_ex(ssl, data, size, &count);
    return returned == 1 ? static_cast<ssize_t>(count) : Outcome(ssl, returned);
}

ssize_t LinkWrite(SSL* ssl, int fd, const char* data, std::size_t size) {
    if (ssl == nullptr) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
        return send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ERR_clear_error();
    std::size_t count = 0;
    const int returned = SSL_write_ex(ssl, data, size, &count);
    return returned == 1 ? static_cast<ssize_t>(count) : Outcome(ssl, returned);
}

bool LinkPending(SSL* ssl) {
    // These bytes sit decrypted inside OpenSSL, so poll on the socket will not report them;
    // callers must read them before waiting again.
    return ssl != nullptr && SSL_pending(ssl) > 0;
}

bool LinkSendAll(SSL* ssl, int fd, const std::string& data, int timeout_ms) {
    if (ssl == nullptr) {
        return SendAll(fd, data, timeout_ms);
    }
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = LinkWrite(ssl, fd, data.data() + sent, data.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // A TLS write may first need to read from the peer, so the wait ends on either
            // readiness.
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (poll(&p, 1, timeout_ms) <= 0) {
                return false;
            }
            continue;
        }
        // A zero result or any error other than EAGAIN ends the send as failed.
        return false;
    }
    return true;
}

void FreeSession(SSL* ssl) {
    SSL_free(ssl);
}

}  // namespace vorna::bench::load
