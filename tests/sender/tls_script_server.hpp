// A TLS server on loopback with a key of its own, for tests of the sender's side: it
// accepts one connection and plays its part through a script run in a thread of its own.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/tls_socket.hpp"
#include "protocol/key_fingerprint.hpp"
#include "protocol/tls_identity.hpp"

namespace vorna::test {

class TlsScriptServer {
  public:
    // Runs once the handshake is made, with the session; the connection closes after it.
    using Script = std::function<void(SSL*)>;

    explicit TlsScriptServer(Script script) : script_(std::move(script)) {
        auto identity = MakeSelfSignedIdentity("scripted", 1);
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, identity->certificate.get());
        SSL_CTX_use_PrivateKey(context_, identity->key.get());
        fingerprint_ = CertificateKeyFingerprint(identity->certificate.get());
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listen_fd_, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TlsScriptServer() {
        Join();
        close(listen_fd_);
        SSL_CTX_free(context_);
    }
    TlsScriptServer(const TlsScriptServer&) = delete;
    TlsScriptServer& operator=(const TlsScriptServer&) = delete;

    std::uint16_t Port() const { return port_; }
    const std::string& Fingerprint() const { return fingerprint_; }
    // After the client returned: the script has played its part, so what it recorded is
    // final.
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Handshake() const { return handshake_; }

    // Reads until `marker` has arrived (or, with no marker, until the client closes).
    static std::string ReadUntil(SSL* ssl, std::string_view marker) {
        std::string got;
        char buffer[4096];
        while (marker.empty() || got.find(marker) == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // One TLS record each: the client receives them as separate pieces.
    static void Write(SSL* ssl, std::string_view bytes) {
        SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    }
    // `bytes` in two records cut at `cut` (whole when the cut is outside it).
    static void WriteCut(SSL* ssl, std::string_view bytes, std::size_t cut) {
        if (cut > 0 && cut < bytes.size()) {
            Write(ssl, bytes.substr(0, cut));
            Write(ssl, bytes.substr(cut));
        } else {
            Write(ssl, bytes);
        }
    }

  private:
    void Serve() {
        pollfd entry{listen_fd_, POLLIN, 0};
        if (poll(&entry, 1, 20000) != 1) {
            return;
        }
        const int fd = accept(listen_fd_, nullptr, nullptr);
        timeval guard{20, 0};  // a broken client must not hang the test run
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        // A record cut in two goes out at once, not after the client's delayed ACK.
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SSL* ssl = SSL_new(context_);
        platform::AttachSocket(ssl, fd);
        handshake_ = SSL_accept(ssl) == 1;
        if (handshake_) {
            script_(ssl);
        }
        SSL_free(ssl);
        close(fd);
    }

    Script script_;
    SSL_CTX* context_ = nullptr;
    std::string fingerprint_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    bool handshake_ = false;
    std::thread thread_;
};

}  // namespace vorna::test
