/*
 * Reads the server from outside while a scenario runs. ResidentKb scans the process's /proc status
 * file for its resident set size. ClientRecordCounter keeps the store open and counts the Clients
 * subkeys anew on each Count call. GreetingProbe is meant to be used as Connect, then Send, then
 * OnReadable each time Descriptor is readable, until it returns the greeting-to-welcome time.
 */
#include "server_probes.hpp"

#include "agent_process.hpp"
#include "loopback.hpp"
#include "platform/registry.hpp"
#include "protocol/protocol_tags.hpp"
#include "server/directory/directory_store.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace vorna::bench::load {

namespace proto = vorna::protocol;

std::optional<std::size_t> ResidentKb(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 matches only a line that begins with the prefix.
        if (line.rfind("VmRSS:", 0) == 0) {
            // stoull skips the leading spaces and stops at " kB", so "VmRSS:    1234 kB" gives
            // 1234.
            return static_cast<std::size_t>(std::stoull(line.substr(6)));
        }
    }
    return std::nullopt;
}

ClientRecordCounter::ClientRecordCounter(const std::string& store_path)
    : store_(vorna::platform::RegistryStore::Open(store_path)) {}

ClientRecordCounter::~ClientRecordCounter() = default;

std::optional<std::size_t> ClientRecordCounter::Count() {
    const auto clients =
        store_->OpenKey(vorna::server::kClientsKey, vorna::platform::RegistryAccess::Read);
    // A missing Clients key gives nullopt, which is kept apart from a count of zero.
    if (!clients) {
        return std::nullopt;
    }
    return clients->SubkeyCount();
}

GreetingProbe::~GreetingProbe() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool GreetingProbe::Connect(const std::string& host, std::uint16_t port) {
    fd_ = StartConnect(0, host, port);
    if (fd_ < 0) {
        return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    // The connect finishes when the socket turns writable, waited for up to 5 s; ConnectError then
    // tells whether it succeeded.
    return poll(&p, 1, 5000) == 1 && ConnectError(fd_) == 0;
}

bool GreetingProbe::Send() {
    // Bytes left from an earlier round are dropped, so the search for the welcome starts fresh.
    received_.clear();
    sent_ns_ = MonotonicNs();
    return SendAll(fd_, std::string(proto::kGreeting), 1000);
}

std::optional<double> GreetingProbe::OnReadable() {
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) {
        // EAGAIN only means nothing has arrived yet. End of stream or any other error closes the
        // socket, and Descriptor then returns -1.
        if (n == 0 || errno != EAGAIN) {
            close(fd_);
            fd_ = -1;
        }
        return std::nullopt;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    // Bytes gather until the whole welcome is seen, even if it comes over several reads. With no
    // greeting outstanding (sent_ns_ 0), nothing is timed.
    if (sent_ns_ == 0 || received_.find(proto::kWelcome) == std::string::npos) {
        return std::nullopt;
    }
    const double ms = static_cast<double>(MonotonicNs() - sent_ns_) / 1e6;
    // Resetting the send time makes Waiting false until the next Send.
    sent_ns_ = 0;
    received_.clear();
    return ms;
}

}  // namespace vorna::bench::load
