/*
 * Runs a TLS client over a loopback socket. The constructor connects, switches the socket to
 * non-blocking and loops SSL_do_handshake; Send and Receive loop their SSL calls the same way,
 * with WaitFor turning each want-read or want-write into a poll bounded by a deadline. Receive
 * sets closed_ once the connection ends, and WaitClosed keeps reading until it does.
 */
#include "tests/support/tls_test_peer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/tls_socket.hpp"
#include "protocol/key_fingerprint.hpp"

namespace vorna::test {

namespace {

// Waits as SSL asked; false when the deadline passed or SSL failed.
bool WaitFor(SSL* ssl, int fd, int returned, std::chrono::steady_clock::time_point deadline) {
    // For example, SSL_ERROR_WANT_WRITE polls for POLLOUT, while a zero-return or syscall error
    // falls to default and returns false at once.
    short events = 0;
    switch (SSL_get_error(ssl, returned)) {
        case SSL_ERROR_WANT_READ:
            events = POLLIN;
            break;
        case SSL_ERROR_WANT_WRITE:
            events = POLLOUT;
            break;
        default:
            return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
        return false;
    }
    pollfd entry{fd, events, 0};
    return poll(&entry, 1, static_cast<int>(left)) > 0;
}

}  // namespace

TlsTestPeer::TlsTestPeer(std::uint16_t port, const KeyAndCertificate* own, Duration wait) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        const int e = errno;
        if (fd_ >= 0) {
            close(fd_);
        }
        throw std::runtime_error(std::string("connect: ") + std::strerror(e));
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // This is set after connect, so the connect itself blocks; from here on, SSL calls return
    // want-read or want-write instead of blocking, which lets the deadline bound them.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    context_ = SSL_CTX_new(TLS_client_method());
    if (own != nullptr) {
        SSL_CTX_use_certificate(context_, own->certificate.get());
        SSL_CTX_use_PrivateKey(context_, own->key.get());
    }
    ssl_ = SSL_new(context_);
    platform::AttachSocket(ssl_, fd_);
    // Makes this end act as the client in the handshake.
    SSL_set_connect_state(ssl_);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // SSL_get_error looks at the thread's error queue, so stale entries from earlier calls are
        // cleared before each SSL call.
        ERR_clear_error();
        const int returned = SSL_do_handshake(ssl_);
        if (returned == 1) {
            return;
        }
        if (!WaitFor(ssl_, fd_, returned, deadline)) {
            SSL_free(ssl_);
            SSL_CTX_free(context_);
            close(fd_);
            throw std::runtime_error("TLS handshake failed");
        }
    }
}

TlsTestPeer::~TlsTestPeer() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    close(fd_);
}

void TlsTestPeer::Send(std::string_view bytes) {
    // One 10-second deadline covers the whole message, not each write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ERR_clear_error();
        std::size_t n = 0;
        const int returned = SSL_write_ex(ssl_, bytes.data() + sent, bytes.size() - sent, &n);
        if (returned == 1) {
            sent += n;
        } else if (!WaitFor(ssl_, fd_, returned, deadline)) {
            throw std::runtime_error("TLS send failed");
        }
    }
}

std::string TlsTestPeer::Receive(Duration wait, std::string_view until) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!closed_) {
        if (!until.empty() && data.find(until) != std::string::npos) {
            break;
        }
        ERR_clear_error();
        char buffer[16384];
        std::size_t n = 0;
        const int returned = SSL_read_ex(ssl_, buffer, sizeof buffer, &n);
        if (returned == 1) {
            data.append(buffer, n);
            // After a successful read it reads again at once, without checking the deadline, so
            // buffered data is drained first.
            continue;
        }
        const int reason = SSL_get_error(ssl_, returned);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
            // Any end other than a wait, such as the server's close or a reset, is final: later
            // Receive calls return empty at once.
            closed_ = true;
            break;
        }
        if (!WaitFor(ssl_, fd_, returned, deadline)) {
            break;
        }
    }
    return data;
}

bool TlsTestPeer::WaitClosed(Duration wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) {
        // Each round passes the time still left and drops whatever was received.
        Receive(std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now()));
    }
    return closed_;
}

std::string TlsTestPeer::ServerFingerprint() const {
    // The get0 call borrows the certificate without taking a reference, so nothing is freed here.
    return CertificateKeyFingerprint(SSL_get0_peer_certificate(ssl_));
}

}  // namespace vorna::test
