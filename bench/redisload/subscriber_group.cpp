/*
 * Runs one child process's share of the redis subscribers. Connect opens and subscribes every
 * socket in turn; then ReceiveLoop watches all of them with epoll until every publish has reached
 * the whole group. Incoming bytes are not parsed: Consume compares them with the fixed
 * confirmation frame followed by `publishes` copies of the message frame, and tracks each
 * subscriber's position in that expected stream. Group-wide counters turn the last confirmation
 * into a ready report and the last complete copy of each publish into a received report. Both are
 * written as fixed-size records to the report descriptor, and any exception adds a failed report.
 */
#include "subscriber_group.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace vorna::bench::redis {

namespace {

constexpr int kWriteTimeoutMs = 5000;

// Owns an epoll descriptor for the duration of ReceiveLoop. A failed create throws rather than
// leaving an invalid descriptor.
class Epoll {
  public:
    Epoll() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
        }
    }
    Epoll(const Epoll&) = delete;
    Epoll& operator=(const Epoll&) = delete;
    ~Epoll() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The start of what the server sent, safe for a terminal: an error reply such as redis's
// protected-mode refusal then reads as text.
std::string Printable(const char* data, std::size_t size) {
    std::string text;
    // Keeps at most 160 characters and turns control and non-ASCII bytes into dots.
    for (std::size_t i = 0; i < size && text.size() < 160; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    }
    return text;
}

}  // namespace

// received_ starts with one zero counter per publish, so Consume can index it by publish number.
SubscriberGroup::SubscriberGroup(const Options& options, std::uint32_t group, std::size_t first,
                                 std::size_t count, const SubscriberFrames& frames, int report_fd)
    : options_(options),
      group_(group),
      first_(first),
      frames_(frames),
      report_fd_(report_fd),
      subscribers_(count),
      received_(options.publishes, 0) {}

int SubscriberGroup::Run() {
    try {
        Connect();
        ReceiveLoop();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "redisload: subscriber group " << group_ << ": " << e.what() << "\n";
        // The failure record carries index 0 and the current time. The exception ends here, and
        // the exit code 1 goes back to the caller.
        Report(ReportKind::kFailed, 0, NowNs());
        return 1;
    }
}

void SubscriberGroup::Connect() {
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
        // Subscribers are numbered across the whole run. With per_source 1000, subscriber 2,500
        // uses source address 2, whichever group holds it.
        const std::string source = SourceAddress((first_ + i) / options_.per_source);
        subscribers_[i].socket = ConnectFrom(source, options_.host, options_.port);
        // Each SUBSCRIBE is sent right after its connect. The confirmations are only read later in
        // ReceiveLoop, once every socket is connected.
        WriteAll(subscribers_[i].socket, frames_.subscribe, kWriteTimeoutMs);
    }
}

void SubscriberGroup::ReceiveLoop() {
    Epoll epoll;
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        // The event carries the subscriber's index rather than its descriptor, so its state is
        // found directly.
        event.data.u64 = i;
        if (::epoll_ctl(epoll.fd(), EPOLL_CTL_ADD, subscribers_[i].socket.fd(), &event) != 0) {
            throw std::runtime_error(std::string("epoll_ctl: ") + std::strerror(errno));
        }
    }
    std::array<epoll_event, 512> events{};
    std::vector<char> buffer(64 * 1024);
    // The timeout applies to each wait, so it bounds a silence rather than a whole phase.
    const int idle_ms = static_cast<int>(options_.timeout_s) * 1000;
    while (complete_ < options_.publishes) {
        const int ready = ::epoll_wait(epoll.fd(), events.data(), events.size(), idle_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
        }
        // Zero ready events means no subscriber received anything for the whole timeout. The
        // message counts progress to show where the run stalled.
        if (ready == 0) {
            throw std::runtime_error("nothing received for " + std::to_string(options_.timeout_s) +
                                     " s (" + std::to_string(confirmed_) + " of " +
                                     std::to_string(subscribers_.size()) + " subscribed, " +
                                     std::to_string(complete_) + " publishes complete)");
        }
        for (int e = 0; e < ready; ++e) {
            Subscriber& subscriber = subscribers_[events[e].data.u64];
            for (;;) {
                const ssize_t n = ::recv(subscriber.socket.fd(), buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    if (!Consume(subscriber, buffer.data(), static_cast<std::size_t>(n), NowNs())) {
                        throw std::runtime_error(
                            "unexpected bytes from the server: " +
                            Printable(buffer.data(), static_cast<std::size_t>(n)));
                    }
                    // A short read means the socket is drained for now. A full buffer is read
                    // again at once instead of waiting for another event.
                    if (static_cast<std::size_t>(n) < buffer.size()) {
                        break;
                    }
                    continue;
                }
                if (n == 0) {
                    throw std::runtime_error("the server closed a subscriber connection");
                }
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    break;
                }
                throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
            }
        }
    }
}

bool SubscriberGroup::Consume(Subscriber& subscriber, const char* data, std::size_t size,
                              std::int64_t now) {
    const std::string& confirmation = frames_.confirmation;
    const std::string& message = frames_.message;
    while (size > 0) {
        const std::string* frame = &confirmation;
        std::size_t offset = subscriber.position;
        std::uint64_t index = 0;
        // Positions below the confirmation's size lie inside it. Beyond that, the stream is
        // message frames back to back, so division gives the publish number and the remainder the
        // offset. For example, with a 30-byte confirmation and 600-byte messages, position 1,250
        // gives after 1,220, publish 2, offset 20.
        if (subscriber.position >= confirmation.size()) {
            const std::uint64_t after = subscriber.position - confirmation.size();
            index = after / message.size();
            if (index >= options_.publishes) {
                return false;  // more than was published
            }
            frame = &message;
            offset = after % message.size();
        }
        // A chunk may end partway through a frame or cover several frames, so each pass takes
        // bytes only up to the current frame's end.
        const std::size_t take = std::min(size, frame->size() - offset);
        if (std::memcmp(frame->data() + offset, data, take) != 0) {
            return false;
        }
        subscriber.position += take;
        data += take;
        size -= take;
        // Counters change only when this chunk completes a frame.
        if (offset + take < frame->size()) {
            continue;
        }
        if (frame == &confirmation) {
            // The ready report goes out once, when the group's last subscriber is confirmed.
            if (++confirmed_ == subscribers_.size()) {
                Report(ReportKind::kReady, 0, now);
            }
        } else if (++received_[index] == subscribers_.size()) {
            ++complete_;
            Report(ReportKind::kReceived, index, now);
        }
    }
    return true;
}

void SubscriberGroup::Report(ReportKind kind, std::uint64_t index, std::int64_t ns) {
    GroupReport report;
    report.group = group_;
    report.kind = kind;
    report.index = index;
    report.ns = ns;
    // The record is written as the raw bytes of the struct, so the reader must use the same
    // layout.
    const char* bytes = reinterpret_cast<const char*>(&report);
    std::size_t done = 0;
    while (done < sizeof report) {
        const ssize_t n = ::write(report_fd_, bytes + done, sizeof report - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-length write also ends the process. _exit skips destructors and stdio flushing in
        // the child.
        if (n <= 0) {
            // The coordinator is gone; nobody is left to tell.
            ::_exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace vorna::bench::redis
