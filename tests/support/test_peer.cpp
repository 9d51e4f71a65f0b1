/*
 * Drives a plain TCP connection from the test side: the constructor opens and connects one socket,
 * and Send, Receive, ReceiveExactly and WaitClosed all work on that descriptor. The receiving
 * calls each bound their wait with poll against a steady-clock deadline. Close, also run by the
 * destructor, closes the descriptor and sets it to -1, so a second Close does nothing.
 */
#include "tests/support/test_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorna::test {

namespace {

// Turns dotted IPv4 text into a socket address with the port in network byte order; any text
// inet_pton rejects, IPv6 text included, throws.
sockaddr_in Address(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        throw std::runtime_error("bad address " + host);
    }
    return address;
}

}  // namespace

TestPeer::TestPeer(std::uint16_t port, const std::string& host, const std::string& bind_address) {
    const bool v6 = host.find(':') != std::string::npos;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    int one = 1;
    // Disables Nagle's algorithm so small test messages go out at once instead of waiting to be
    // coalesced.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!bind_address.empty()) {
        sockaddr_in local = Address(bind_address, 0);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            int e = errno;
            close(fd_);
            throw std::runtime_error(std::string("bind: ") + std::strerror(e));
        }
    }
    // Only the structure matching the socket's family is filled; the other stays zeroed and
    // unused.
    sockaddr_in remote = v6 ? sockaddr_in{} : Address(host, port);
    sockaddr_in6 remote6{};
    if (v6) {
        remote6.sin6_family = AF_INET6;
        remote6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, host.c_str(), &remote6.sin6_addr) != 1) {
            close(fd_);
            throw std::runtime_error("bad address " + host);
        }
    }
    const int connected = v6 ? connect(fd_, reinterpret_cast<sockaddr*>(&remote6), sizeof remote6)
                             : connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    if (connected != 0) {
        int e = errno;
        close(fd_);
        throw std::runtime_error(std::string("connect: ") + std::strerror(e));
    }
}

TestPeer::~TestPeer() {
    Close();
}

void TestPeer::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void TestPeer::Send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error and an exception,
        // not a SIGPIPE that would end the test program; short writes loop until every byte is
        // out.
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string TestPeer::Receive(Duration wait, std::string_view until) {
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // The marker is checked before each wait, so data that already holds it returns without
        // polling again.
        if (!until.empty() && data.find(until) != std::string::npos) {
            return data;
        }
        auto left =
            std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return data;
        }
        pollfd p{fd_, POLLIN, 0};
        // Duration is milliseconds, so the remaining count serves directly as poll's timeout; poll
        // returning 0 means the time ran out.
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            return data;
        }
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // Zero means the server closed its side; whatever arrived before is still returned.
        if (n <= 0) {
            return data;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
}

std::string TestPeer::ReceiveExactly(std::size_t n, Duration wait) {
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (data.size() < n) {
        auto left =
            std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) {
            if (r < 0 && errno == EINTR)
                continue;
            break;
        }
        char buf[65536];
        // Asks for no more than is still missing, so bytes past n stay in the socket for the next
        // call: with n = 10 and 4 already read, recv takes at most 6.
        ssize_t got = recv(fd_, buf, std::min(sizeof buf, n - data.size()), 0);
        if (got <= 0)
            break;
        data.append(buf, static_cast<std::size_t>(got));
    }
    return data;
}

bool TestPeer::WaitClosed(Duration wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto left =
            std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // An orderly close reads 0, and an error such as a reset also counts as closed; data that
        // arrives meanwhile is read and discarded.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

}  // namespace vorna::test
