#include "tests/support/read_by_peer.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/eventually.hpp"

namespace vorna::test {

namespace {

// How much the socket of this connection's other end has received and read.
struct PeerCounts {
    std::uint64_t received = 0;  // in sequence, since the connection began
    std::uint32_t unread = 0;    // received but not read by its owner yet
};

// The port (network order) and the address bytes of an IPv4 or IPv6 socket address.
std::pair<std::uint16_t, std::string_view> PortAndAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        return {in.sin_port, {reinterpret_cast<const char*>(&in.sin_addr), sizeof in.sin_addr}};
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    return {in6.sin6_port, {reinterpret_cast<const char*>(&in6.sin6_addr), sizeof in6.sin6_addr}};
}

// The other end of `fd`'s connection, looked up by its addresses; nullopt when it is gone.
std::optional<PeerCounts> PeerOf(int fd) {
    sockaddr_storage mine{}, theirs{};
    socklen_t mine_size = sizeof mine, theirs_size = sizeof theirs;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirs_size) != 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = static_cast<std::uint8_t>(mine.ss_family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    query.request.idiag_states = ~0u;
    auto& id = query.request.id;
    // The peer's socket: its source is our destination and the other way round.
    const auto [my_port, my_address] = PortAndAddress(mine);
    const auto [their_port, their_address] = PortAndAddress(theirs);
    id.idiag_sport = their_port;
    id.idiag_dport = my_port;
    std::memcpy(id.idiag_src, their_address.data(), their_address.size());
    std::memcpy(id.idiag_dst, my_address.data(), my_address.size());
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // Without the kernel's answer a split would silently be no split: that fails loudly.
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) {
        throw std::runtime_error("no socket diagnostics: " + std::string(std::strerror(errno)));
    }
    alignas(nlmsghdr) char answer[8192];
    ssize_t got = -1;
    if (send(diag, &query, sizeof query, 0) == static_cast<ssize_t>(sizeof query)) {
        got = recv(diag, answer, sizeof answer, 0);
    }
    close(diag);
    std::optional<PeerCounts> counts;
    auto* header = reinterpret_cast<nlmsghdr*>(answer);
    if (got <= 0 || !NLMSG_OK(header, static_cast<unsigned>(got))) {
        throw std::runtime_error("no answer from the socket diagnostics");
    }
    if (header->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        if (error->error == -ENOENT) {
            return counts;  // no such socket: the other end has gone
        }
        throw std::runtime_error("socket diagnostics: " +
                                 std::string(std::strerror(-error->error)));
    }
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
    for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(message) + 1);
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type != INET_DIAG_INFO) {
            continue;
        }
        tcp_info info{};
        std::memcpy(&info, RTA_DATA(attribute),
                    std::min<std::size_t>(sizeof info, RTA_PAYLOAD(attribute)));
        counts = PeerCounts{info.tcpi_bytes_received, message->idiag_rqueue};
    }
    return counts;
}

// Bytes written to `fd` since the connection began: those sent once (retransmissions
// counted out) and those not sent yet.
std::optional<std::uint64_t> Written(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    int unsent = 0;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        ioctl(fd, SIOCOUTQNSD, &unsent) != 0) {
        return std::nullopt;
    }
    return info.tcpi_bytes_sent - info.tcpi_bytes_retrans + static_cast<std::uint64_t>(unsent);
}

}  // namespace

bool ReadByPeer(int fd) {
    const auto written = Written(fd);
    const auto peer = PeerOf(fd);
    if (!written || !peer) {
        return true;
    }
    return peer->received >= *written && peer->unread == 0;
}

bool WaitReadByPeer(int fd, std::chrono::milliseconds limit) {
    return Eventually([fd] { return ReadByPeer(fd); }, limit, std::chrono::milliseconds(1));
}

}  // namespace vorna::test
