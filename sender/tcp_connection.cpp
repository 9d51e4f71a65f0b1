#include "sender/tcp_connection.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace vorna::sender {
namespace {

int PollMilliseconds(std::chrono::milliseconds wait) {
    const auto count = wait.count();
    if (count <= 0) {
        return 0;
    }
    return count > 0x7fffffff ? 0x7fffffff : static_cast<int>(count);
}

// Waits for `events` on fd, retrying after signals; the poll result.
int WaitFor(int fd, short events, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        pollfd entry{fd, events, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = poll(&entry, 1, PollMilliseconds(left));
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
    }
}

}  // namespace

std::optional<std::uint32_t> ResolveIPv4(const std::string& host) {
    if (host.empty()) {
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            return reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        }
    }
    return std::nullopt;
}

std::optional<TcpConnection> TcpConnection::Create() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    return TcpConnection(fd);
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    Close();
}

bool TcpConnection::Connect(std::uint32_t address, std::uint16_t port,
                            std::chrono::milliseconds wait) {
    if (fd_ < 0) {
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address;
    target.sin_port = htons(port);
    // Connect without blocking so an unreachable server costs at most `wait`.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
        return false;
    }
    bool connected = connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    int error = connected ? 0 : errno;
    if (!connected && (error == EINPROGRESS || error == EINTR)) {
        error = ETIMEDOUT;
        if (WaitFor(fd_, POLLOUT, wait) > 0) {
            socklen_t length = sizeof error;
            if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
            connected = error == 0;
        }
    }
    connected = fcntl(fd_, F_SETFL, flags) == 0 && connected;
    errno = error;
    return connected;
}

long TcpConnection::Send(std::string_view bytes) {
    if (fd_ < 0) {
        return -1;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        // MSG_NOSIGNAL: a server that closed the connection is a failed send, not SIGPIPE.
        const ssize_t n = send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    return static_cast<long>(written);
}

TcpConnection::Received TcpConnection::Receive(std::size_t max_bytes,
                                               std::chrono::milliseconds wait) {
    Received received;
    if (fd_ < 0 || max_bytes == 0) {
        return received;
    }
    const int ready = WaitFor(fd_, POLLIN, wait);
    if (ready == 0) {
        received.status = ReceiveStatus::kTimedOut;
        return received;
    }
    if (ready < 0) {
        return received;
    }
    std::vector<char> buffer(max_bytes);
    ssize_t n;
    do {
        n = recv(fd_, buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return received;
    }
    if (n == 0) {
        received.status = ReceiveStatus::kClosed;
        return received;
    }
    received.status = ReceiveStatus::kData;
    received.bytes.assign(buffer.data(), static_cast<std::size_t>(n));
    return received;
}

void TcpConnection::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace vorna::sender
