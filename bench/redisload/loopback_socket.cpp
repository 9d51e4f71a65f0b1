/*
 * Blocking IPv4 TCP connects from chosen loopback source addresses, each socket then set to
 * TCP_NODELAY and non-blocking. Also provides writes bounded by poll timeouts, raising the
 * open-file limit, and a CLOCK_MONOTONIC clock in nanoseconds. Failures throw std::runtime_error.
 */
#include "loopback_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace vorna::bench::redis {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in Address(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("not an IPv4 address: " + host);
    }
    return address;
}

}  // namespace

// Closes its own descriptor first, then takes the other's and leaves the other at -1. Assigning a
// socket to itself does nothing.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string SourceAddress(std::size_t n) {
    // 127.1.0.1 onwards, skipping .0 and .255 in the last byte.
    const std::size_t host = n % 254 + 1;
    const std::size_t rest = n / 254;
    return "127." + std::to_string(1 + rest / 256 % 254) + "." + std::to_string(rest % 256) + "." +
           std::to_string(host);
}

Socket ConnectFrom(const std::string& source, const std::string& host, std::uint16_t port) {
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        Fail("socket");
    }
    const int one = 1;
    // An empty source skips bind, and the kernel then chooses both the address and the port.
    if (!source.empty()) {
        // Lets the kernel pick the port at connect time, per destination, not per source.
        ::setsockopt(socket.fd(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local = Address(source, 0);
        if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Fail("bind " + source);
        }
    }
    sockaddr_in remote = Address(host, port);
    // Retried only on EINTR. The socket becomes non-blocking only after this, so the connect has
    // completed by the time the function returns.
    while (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno != EINTR) {
            Fail("connect " + host + ":" + std::to_string(port) + " from " + source);
        }
    }
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int flags = ::fcntl(socket.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl");
    }
    return socket;
}

// The timeout applies to each wait for POLLOUT, not to the whole write. MSG_NOSIGNAL turns a
// closed peer into an EPIPE failure instead of SIGPIPE.
void WriteAll(const Socket& socket, const std::string& bytes, int timeout_ms) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(socket.fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{socket.fd(), POLLOUT, 0};
            const int ready = ::poll(&wait, 1, timeout_ms);
            if (ready == 0) {
                throw std::runtime_error("send timed out");
            }
            if (ready < 0 && errno != EINTR) {
                Fail("poll");
            }
            continue;
        }
        Fail("send");
    }
}

// Raises the soft limit to the hard limit and returns the resulting soft limit, which is unchanged
// if it was already at the hard limit.
std::size_t RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        Fail("getrlimit");
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            Fail("setrlimit");
        }
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// Monotonic time in nanoseconds as int64. Deadlines are built from this value, and subscriber
// reports carry the same clock.
std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace vorna::bench::redis
