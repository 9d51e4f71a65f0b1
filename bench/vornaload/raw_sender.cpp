/*
 * Runs a minimal broadcast server in a forked child for the raw scenario. Launch binds a loopback
 * listener on a kernel-chosen port and forks; the child serves it from one epoll loop while the
 * parent keeps only the write end of a pipe. Send frames each payload on that pipe as a length
 * word plus bytes, and the child copies each payload to every connection it has accepted. The
 * destructor closes the pipe, then kills and reaps the child.
 */
#include "raw_sender.hpp"

#include "loopback.hpp"
#include "protocol/protocol_tags.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorna::bench::load {

namespace proto = vorna::protocol;

namespace {

// Loops until exactly size bytes are read. EINTR retries; EOF or an error before the end returns
// false.
bool ReadAll(int fd, void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The child: one epoll loop, no framing, no queues.
[[noreturn]] void Serve(int listener, int control) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    // The one event struct is reused for every registration, all of them level-triggered for
    // input.
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    event.data.fd = control;
    epoll_ctl(epoll, EPOLL_CTL_ADD, control, &event);
    std::vector<int> connections;
    std::vector<epoll_event> ready(1024);
    char buffer[65536];
    for (;;) {
        const int n = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                for (;;) {
                    // The listener is non-blocking, so this accepts every pending connection and
                    // stops when accept fails, for instance with EAGAIN.
                    const int accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                    if (accepted < 0) {
                        break;
                    }
                    event.data.fd = accepted;
                    epoll_ctl(epoll, EPOLL_CTL_ADD, accepted, &event);
                    connections.push_back(accepted);
                }
            } else if (fd == control) {
                std::uint32_t size = 0;
                std::string bytes;
                // The control pipe is blocking, so a length word is followed by its bytes in full.
                // EOF, which comes when the parent closes the pipe, ends the child.
                if (!ReadAll(control, &size, sizeof size)) {
                    _exit(0);
                }
                bytes.resize(size);
                if (!ReadAll(control, bytes.data(), size)) {
                    _exit(0);
                }
                // Each connection gets one non-blocking send with its result ignored. Nothing is
                // queued, so a connection with a full buffer gets part of the payload or none.
                for (const int connection : connections) {
                    (void)send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                }
            } else {
                // EOF or a hard error deregisters, closes and forgets the connection. The greeting
                // is only recognised when it arrives whole within one recv.
                const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                    close(fd);
                    std::erase(connections, fd);
                } else if (got > 0 && std::string_view(buffer, static_cast<std::size_t>(got))
                                              .find(proto::kGreeting) != std::string_view::npos) {
                    (void)send(fd, proto::kWelcome.data(), proto::kWelcome.size(), MSG_NOSIGNAL);
                }
            }
        }
    }
}

}  // namespace

RawSender::~RawSender() {
    if (control_ >= 0) {
        close(control_);
    }
    // The pipe is already closed at this point; the child is then killed and reaped, and waitpid
    // is retried when a signal interrupts it.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool RawSender::Launch() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) {
        return false;
    }
    const int one = 1;
    setsockopt(listener, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the kernel pick one, and getsockname reads it back for
    // port_.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4096) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return false;
    }
    port_ = ntohs(address.sin_port);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        close(listener);
        return false;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(listener);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid_ == 0) {
        // The child dies with its parent; the getppid check covers a parent that exited before
        // prctl took effect.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(1);
        }
        // Closing the child's copy of the write end lets the parent's close reach the child as
        // EOF.
        close(pipe_fds[1]);
        RaiseFileLimit();
        // Serve never returns, so the child never runs the parent's code below.
        Serve(listener, pipe_fds[0]);
    }
    // The parent drops the listener and the read end; only the child serves connections.
    close(listener);
    close(pipe_fds[0]);
    control_ = pipe_fds[1];
    return true;
}

bool RawSender::Send(const std::string& bytes) {
    // The length is a 32-bit word in host order, which is how the child reads it.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    return control_ >= 0 && WriteAll(control_, &size, sizeof size) &&
           WriteAll(control_, bytes.data(), bytes.size());
}

}  // namespace vorna::bench::load
