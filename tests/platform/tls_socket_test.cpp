// A TLS session's socket transport: a write to a peer that is gone fails, and never ends
// the process with SIGPIPE (the server writes to thousands of peers that may vanish).
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "platform/tls_socket.hpp"

namespace vorna::platform {
namespace {

TEST(TlsSocket, WritesToAVanishedPeerFailWithoutSigpipe) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    // The default disposition: a write(2) to the closed pair would end this process.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    ASSERT_TRUE(AttachSocket(ssl, pair[0]));
    BIO* bio = SSL_get_wbio(ssl);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_LT(BIO_write(bio, "x", 1), 0);
        EXPECT_FALSE(BIO_should_retry(bio));
    }
    char byte = 0;
    EXPECT_EQ(BIO_read(SSL_get_rbio(ssl), &byte, 1), 0);  // end of stream
    SSL_free(ssl);
    SSL_CTX_free(context);
    std::signal(SIGPIPE, previous);
    close(pair[0]);
}

}  // namespace
}  // namespace vorna::platform
