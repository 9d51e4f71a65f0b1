/*
 * Waits for a caller's descriptors to become readable while letting another thread cut the wait
 * short: Wake writes an eventfd that Wait polls alongside them and drains. ReadAvailable then
 * takes what a socket already holds without blocking, up to a limit, and CloseDescriptor closes a
 * descriptor unless it is negative.
 */
#include "platform/descriptor_wait.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vorna::platform {

// A failed eventfd leaves -1, which the destructor checks before closing.
DescriptorWait::DescriptorWait() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DescriptorWait::~DescriptorWait() {
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
}

void DescriptorWait::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_fd_, &one, sizeof one);
}

std::vector<int> DescriptorWait::Wait(const std::vector<int>& fds,
                                      std::chrono::milliseconds timeout) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size() + 1);
    polled.push_back(pollfd{wake_fd_, POLLIN, 0});
    for (int fd : fds) {
        polled.push_back(pollfd{fd, POLLIN, 0});
    }
    // A negative timeout waits forever; longer ones are capped at one day so the count fits poll's
    // int.
    const int ms = timeout.count() < 0
                       ? -1
                       : static_cast<int>(std::min<long long>(timeout.count(), 24LL * 3600 * 1000));
    std::vector<int> ready;
    // A timeout, a poll error or a wake alone (below) all give an empty list.
    if (::poll(polled.data(), polled.size(), ms) <= 0) {
        return ready;
    }
    if (polled[0].revents & POLLIN) {
        std::uint64_t count = 0;
        // Draining the counter lets later waits block again.
        [[maybe_unused]] auto ignored = ::read(wake_fd_, &count, sizeof count);
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
        // Any reported event counts, so error and hangup also return the descriptor.
        if (polled[i].revents != 0) {
            ready.push_back(polled[i].fd);
        }
    }
    return ready;
}

ReadState ReadAvailable(int fd, std::string& into, std::size_t limit) {
    char buffer[512];
    bool any = false;
    while (into.size() < limit) {
        const auto got =
            ::recv(fd, buffer, std::min(sizeof buffer, limit - into.size()), MSG_DONTWAIT);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            any = true;
            continue;
        }
        if (got == 0) {
            // kClosed wins even when this call already appended data; kNothing also comes back
            // when into is already at the limit.
            return ReadState::kClosed;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        }
        return ReadState::kClosed;
    }
    return any ? ReadState::kData : ReadState::kNothing;
}

void CloseDescriptor(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace vorna::platform
