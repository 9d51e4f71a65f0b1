/*
 * Opens the TCP connections of simulated peers. Each peer gets a loopback source address from its
 * index and starts a non-blocking connect bound to it; the caller later checks the outcome through
 * SO_ERROR and writes with bounded waits. The process file limit can be raised so that many
 * descriptors stay open at once.
 */
#include "loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vorna::bench::load {

std::uint32_t SourceAddress(std::size_t index) {
    constexpr std::size_t kThirds = 255;   // 1..255
    constexpr std::size_t kFourths = 254;  // 1..254
    const std::size_t slot = index % (kThirds * kFourths);
    const auto third = static_cast<std::uint32_t>(1 + slot / kFourths);
    const auto fourth = static_cast<std::uint32_t>(1 + slot % kFourths);
    return (127u << 24) | (third << 8) | fourth;
}

int StartConnect(std::uint32_t source, const std::string& host, std::uint16_t port,
                 int receive_buffer) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // A host that is not a dotted IPv4 address fails before any socket exists, leaving EINVAL for
    // the caller.
    if (inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    // Small writes go out at once instead of waiting to be coalesced.
    setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    if (receive_buffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (source != 0) {
        // The port is chosen at connect time, per (source, target) pair.
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            // errno is saved around close, so the caller sees the bind failure rather than
            // whatever close left.
            const int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
    }
    // EINPROGRESS is the normal start of a non-blocking connect; the caller checks completion by
    // polling for writability and then calling ConnectError.
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
        errno != EINPROGRESS) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int ConnectError(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return errno;
    }
    return error;
}

std::size_t RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Re-read so that the return value is the soft limit that actually applies, even when
    // setrlimit refused the change.
    getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

bool SendAll(int fd, const std::string& data, int timeout_ms) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // The timeout bounds each wait for writability, not the whole send. A zero return from
        // send counts as failure.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, timeout_ms) <= 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace vorna::bench::load
