#include "tests/support/loopback_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace vorna::test {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Whether `step` (bind or connect) succeeds on a fresh socket for the loopback port.
template <typename Step>
bool SucceedsOnLoopback(std::uint16_t port, Step step) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = Loopback(port);
    const bool ok = step(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The lowest port the kernel hands out for bind(0) and outgoing connections.
std::uint16_t EphemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    return range >> low && low <= 65535 ? static_cast<std::uint16_t>(low) : 0;
}

}  // namespace

// Below the kernel's ephemeral range: a port handed out there is free only until the
// kernel gives it to somebody else's outgoing connection (a NATS route, another test's
// client) or bind(0), which is what made servers started a moment later find it taken.
std::uint16_t FreeLoopbackPort() {
    constexpr std::uint16_t kSpan = 10000;
    const std::uint16_t low = EphemeralLow();
    if (low > kSpan + 1024) {
        std::random_device seed;
        std::mt19937 random(seed());
        std::uniform_int_distribution<int> pick(low - kSpan, low - 1);
        for (int tries = 0; tries < 200; ++tries) {
            const auto port = static_cast<std::uint16_t>(pick(random));
            if (SucceedsOnLoopback(port, ::bind)) {
                return port;
            }
        }
    }
    return RefusingLoopbackPort().Port();
}

RefusingLoopbackPort::RefusingLoopbackPort()
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        throw std::runtime_error("no free loopback port");
    }
    port_ = ntohs(address.sin_port);
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
    ::close(fd_);
}

bool AcceptsOnLoopback(std::uint16_t port) {
    return SucceedsOnLoopback(port, ::connect);
}

}  // namespace vorna::test
