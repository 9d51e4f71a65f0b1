/*
 * Drives one manager session, plain or TLS. Begin connects and runs the greeting, welcome,
 * identity and AUTH exchange synchronously. After that the caller polls Descriptor and calls
 * OnReadable, which frames incoming bytes and routes each message through OnMessage into counters,
 * timestamps and stored reports. The send methods stamp a monotonic time just before writing, so
 * callers can measure latency against those counters.
 */
#include "manager_connection.hpp"

#include "agent_process.hpp"
#include "loopback.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "tls_link.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorna::bench::load {

namespace proto = vorna::protocol;

ManagerConnection::~ManagerConnection() {
    FreeSession(ssl_);
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool ManagerConnection::Begin(const std::string& host, std::uint16_t port, const std::string& user,
                              const std::string& password, int timeout_ms, std::string& error) {
    // Source 0 leaves the local address to the kernel. If any step below fails, fd_ stays open and
    // the destructor closes it.
    fd_ = StartConnect(0, host, port);
    if (fd_ < 0) {
        error = std::string("manager connect: ") + std::strerror(errno);
        return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    // Writability within the timeout only means the connect finished; SO_ERROR tells whether it
    // succeeded.
    if (poll(&p, 1, timeout_ms) != 1 || ConnectError(fd_) != 0) {
        error = "manager connect failed";
        return false;
    }
    if (tls_ && (!(ssl_ = NewClientSession(fd_)) || !Handshake(ssl_, fd_, timeout_ms))) {
        error = "no TLS session with the server (does it serve TLS?)";
        return false;
    }
    if (!LinkSendAll(ssl_, fd_, std::string(proto::kGreeting), timeout_ms)) {
        error = "manager greeting not sent";
        return false;
    }
    std::string received;
    // One deadline in nanoseconds covers the whole wait for the welcome, however many reads it
    // takes.
    const std::uint64_t end = MonotonicNs() + static_cast<std::uint64_t>(timeout_ms) * 1000000;
    while (received.find(proto::kWelcome) == std::string::npos) {
        pollfd in{fd_, POLLIN, 0};
        const std::uint64_t now = MonotonicNs();
        // The remaining time is rounded down to milliseconds, so one is added. Otherwise, with
        // under 1 ms left, poll would return at once and the wait would fail before the deadline.
        if (now >= end || poll(&in, 1, static_cast<int>((end - now) / 1000000) + 1) != 1) {
            error = "no welcome for the manager";
            return false;
        }
        char buffer[1024];
        const ssize_t n = LinkRead(ssl_, fd_, buffer, sizeof buffer);
        // A negative read with EAGAIN just polls again; zero or any other error means the peer is
        // gone.
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
            error = "manager connection closed before the welcome";
            return false;
        }
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // AUTH is built before the identity line goes out, so an unusable user or password fails
    // without sending anything more.
    const auto auth = proto::BuildAuthRequest(user, password);
    if (!auth) {
        error = "user name or password unusable in an AUTH request";
        return false;
    }
    if (!LinkSendAll(ssl_, fd_, std::string(proto::kClientIdentityLine), timeout_ms) ||
        !LinkSendAll(ssl_, fd_, *auth, timeout_ms)) {
        error = "manager AUTH not sent";
        return false;
    }
    return true;
}

void ManagerConnection::OnReadable() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = LinkRead(ssl_, fd_, buffer, sizeof buffer);
        // EOF or a hard error drops the session and sets fd_ to -1. Closed reports that state, and
        // the send methods check it before writing.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            FreeSession(ssl_);
            ssl_ = nullptr;
            close(fd_);
            fd_ = -1;
            return;
        }
        if (n < 0) {
            return;
        }
        if (approved_ && !stream_done_) {
            stream_bytes_ += static_cast<std::uint64_t>(n);
        }
        reader_.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
        std::string message;
        // Drains every complete message in the buffer. Results other than a message are skipped
        // until the framer needs more bytes.
        for (auto result = reader_.Next(message); result != proto::MessageFramer::Result::kNeedMore;
             result = reader_.Next(message)) {
            if (result == proto::MessageFramer::Result::kMessage) {
                OnMessage(message);
            }
        }
    }
}

void ManagerConnection::OnMessage(const std::string& message) {
    // The checks run in this order and the first match wins. Approval, decline and report parts
    // return before the stream-end check at the bottom.
    if (message.find(proto::kAuthApprovedElement) != std::string::npos) {
        approved_ = true;
        approved_ns_ = MonotonicNs();
        return;
    }
    if (message.find(proto::kAuthDeclinedElement) != std::string::npos) {
        declined_ = true;
        return;
    }
    if (const auto part = proto::ParseReportPart(message)) {
        if (delivery_.Add(*part)) {
            ++delivery_reports_;
            delivery_report_ns_ = MonotonicNs();
        }
        return;
    }
    if (message.find("<DATA><CLIENT>") != std::string::npos) {
        ++clients_seen_;
    } else if (const auto count = proto::ExtractValue(message, proto::element::kClientCount)) {
        // atol yields 0 for text without leading digits, and a count of 0 ends the stream as soon
        // as the check below runs.
        client_count_ = std::atol(std::string(*count).c_str());
    } else if (const auto report = proto::ExtractValue(message, proto::element::kReportId)) {
        const std::string details(
            proto::ExtractValue(message, proto::element::kDetails).value_or(""));
        ReportSeen seen;
        seen.details_bytes = details.size();
        std::size_t lines = 0;
        // Counts CRLF pairs, and the first one ends the header. Details with three CRLFs give 2
        // lines; details with none give 0.
        for (std::size_t at = 0; (at = details.find("\r\n", at)) != std::string::npos; at += 2) {
            ++lines;
        }
        seen.lines = lines > 0 ? lines - 1 : 0;
        seen.details = details;
        reports_[std::string(*report)] = seen;
    } else if (const auto status = proto::ExtractValue(message, proto::element::kStatus)) {
        constexpr std::string_view kConnected = "Clients Connected: ";
        // "Clients Connected: 37" sets clients_connected_ to 37. Any other status only counts when
        // it reports that broadcasting is complete.
        if (status->substr(0, kConnected.size()) == kConnected) {
            clients_connected_ = std::atoi(std::string(status->substr(kConnected.size())).c_str());
        } else if (status->find("Broadcasting complete.") != std::string_view::npos) {
            ++statuses_;
        }
    }
    // client_count_ stays -1 until the count arrives, so client lines that come before it cannot
    // end the stream. After that, the stream ends once the lines seen reach the count.
    if (approved_ && !stream_done_ && client_count_ >= 0 && clients_seen_ >= client_count_) {
        stream_done_ = true;
        stream_done_ns_ = MonotonicNs();
    }
}

std::uint64_t ManagerConnection::RequestDeliveryReport(const std::string& message_id) {
    const auto request = proto::BuildReportRequest(message_id);
    // Returns 0 without sending when the request cannot be built or the link is closed.
    if (!request || fd_ < 0) {
        return 0;
    }
    const std::uint64_t sent = MonotonicNs();
    return SendAll(fd_, *request, 5000) ? sent : 0;
}

std::uint64_t ManagerConnection::SendBroadcast(const std::string& text) {
    return SendZoneAlert(text, {});
}

std::optional<std::string> LoadAlertRequest(const std::string& text, const std::string& zones) {
    proto::AlertRequest alert;
    alert.broadcast_all = zones.empty();
    alert.zones = zones;
    alert.self = false;
    alert.message = text;
    alert.level = 5;
    alert.sound = -1;
    alert.timer = "60";
    alert.balloon_title = "load";
    return proto::BuildBroadcastRequest(alert);
}

std::uint64_t ManagerConnection::SendZoneAlert(const std::string& text, const std::string& zones) {
    const auto request = LoadAlertRequest(text, zones);
    if (!request || fd_ < 0) {
        return 0;
    }
    const std::uint64_t sent = MonotonicNs();
    return LinkSendAll(ssl_, fd_, *request, 5000) ? sent : 0;
}

}  // namespace vorna::bench::load
