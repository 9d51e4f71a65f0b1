/*
 * Gives an OpenSSL session its own socket BIO that carries the descriptor in the BIO's data
 * pointer. All the BIO's callbacks share one method table, built once for the process. Reads and
 * writes go straight to recv and send. A would-block or interrupted call sets the BIO retry flag
 * so that OpenSSL reports WANT_READ or WANT_WRITE.
 */
#include "platform/tls_socket.hpp"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace vorna::platform {

namespace {

int Fd(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool Retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS;
}

int Write(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = send(Fd(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && Retryable(errno)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(n);
}

int Read(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    // A return of 0 means the peer closed the connection; it is passed to OpenSSL without any
    // retry flag.
    const ssize_t n = recv(Fd(bio), data, static_cast<std::size_t>(length), 0);
    if (n < 0 && Retryable(errno)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(n);
}

int Puts(BIO* bio, const char* text) {
    int length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return Write(bio, text, length);
}

long Control(BIO* bio, int command, long, void* pointer) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            // Writes are never buffered here, so a flush has nothing to do and reports success.
            return 1;
        case BIO_C_GET_FD:
            if (pointer != nullptr) {
                *static_cast<int*>(pointer) = Fd(bio);
            }
            return Fd(bio);
        default:
            return 0;
    }
}

// Marks the BIO initialised at once, since the descriptor is supplied later by BIO_set_data. No
// destroy callback is set, so freeing the BIO leaves the socket open for its owner to close.
int Create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// One method table for the process, made on first use and never freed.
const BIO_METHOD* Method() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(
            BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "vorna socket");
        BIO_meth_set_write(made, Write);
        BIO_meth_set_read(made, Read);
        BIO_meth_set_puts(made, Puts);
        BIO_meth_set_ctrl(made, Control);
        BIO_meth_set_create(made, Create);
        return made;
    }();
    return method;
}

}  // namespace

bool AttachSocket(SSL* ssl, int fd) {
    BIO* bio = BIO_new(Method());
    if (bio == nullptr) {
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    // The same BIO serves as both the read and the write side.
    SSL_set_bio(ssl, bio, bio);  // the session owns the BIO now
    return true;
}

}  // namespace vorna::platform
