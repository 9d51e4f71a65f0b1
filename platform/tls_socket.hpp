// A TLS session's transport over a connected socket whose writes never raise SIGPIPE: a
// peer that went away is a failed write, not the end of the process (OpenSSL's own
// socket BIO writes with write(2)). The caller keeps owning the socket.
#pragma once

typedef struct ssl_st SSL;

namespace vorna::platform {

// Makes `fd` the session's read and write transport; false when OpenSSL refuses.
bool AttachSocket(SSL* ssl, int fd);

}  // namespace vorna::platform
