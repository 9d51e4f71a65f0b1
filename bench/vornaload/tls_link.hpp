// TLS for the load generator's peers, on non-blocking sockets: reads and writes behave
// like recv and send (bytes, 0 when the peer ended, -1 with errno EAGAIN when TLS waits
// for the socket). A null session is plaintext. The server's key is not checked: the
// generator measures the server it is pointed at.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>

typedef struct ssl_st SSL;

namespace vorna::bench::load {

// A client session on a connected socket; null when OpenSSL refuses.
SSL* NewClientSession(int fd);
// One handshake step: 1 done, 0 wait (`wants_write` says for what), -1 failed.
int HandshakeStep(SSL* ssl, bool& wants_write);
// The whole handshake within `timeout_ms` (blocking peers such as the manager).
bool Handshake(SSL* ssl, int fd, int timeout_ms);

ssize_t LinkRead(SSL* ssl, int fd, char* data, std::size_t size);
ssize_t LinkWrite(SSL* ssl, int fd, const char* data, std::size_t size);
// Decrypted bytes that no socket readiness will announce.
bool LinkPending(SSL* ssl);
bool LinkSendAll(SSL* ssl, int fd, const std::string& data, int timeout_ms);
void FreeSession(SSL* ssl);

}  // namespace vorna::bench::load
