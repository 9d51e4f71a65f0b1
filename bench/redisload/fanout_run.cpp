/*
 * Runs one fan-out measurement. It forks one subscriber group process per share of the
 * subscribers, and each group reports to this process through one shared pipe of fixed-size
 * GroupReport records. Once every group has reported kReady, it sends the publishes one at a time
 * over its own connection and waits, for each one, for the PUBLISH reply and then for one
 * kReceived report per group. Every wait is bounded by a CLOCK_MONOTONIC deadline in nanoseconds
 * from NowNs, which RemainingMs turns into poll timeouts. Children and Pipe release the processes
 * and descriptors when the run returns or throws.
 */
#include "fanout_run.hpp"

#include "bench/common/process_cpu.hpp"
#include "group_report.hpp"
#include "loopback_socket.hpp"
#include "resp_frames.hpp"
#include "subscriber_group.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorna::bench::redis {

namespace {

// Timeout for each poll wait inside WriteAll while a PUBLISH command is sent, not for the whole
// write.
constexpr int kWriteTimeoutMs = 5000;

// Reads errno when it builds the message, so it must be called straight after the call that failed
// and before anything else can change errno.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The forked subscriber processes; whatever is still running when this goes away is
// killed, and every one is reaped.
class Children {
  public:
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    // Sends SIGKILL to every pid still held, then waits for all of them. After a successful
    // ReapAll the list is empty, so nothing is killed here. Killing a child that has exited but
    // has not been reaped has no effect.
    ~Children() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
        }
        ReapAll();
    }
    void Add(pid_t pid) { pids_.push_back(pid); }
    // Waits for the children to end by themselves; false if one failed.
    bool ReapAll() {
        // Once ok is false it stays false, but every remaining pid is still waited for, so none is
        // left as a zombie.
        bool ok = true;
        for (pid_t pid : pids_) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        pids_.clear();
        return ok;
    }

  private:
    std::vector<pid_t> pids_;
};

// O_CLOEXEC keeps the pipe out of programs started with exec, but forked children still inherit
// both ends. Close sets the descriptor to -1, so closing an end twice, here and in the destructor,
// does nothing the second time.
class Pipe {
  public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            Fail("pipe2");
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    int read_fd() const { return fds_[0]; }
    int write_fd() const { return fds_[1]; }
    void CloseRead() { Close(fds_[0]); }
    void CloseWrite() { Close(fds_[1]); }

  private:
    static void Close(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// Clamps at 0 once the deadline has passed, so poll returns at once and the caller reports a
// timeout. It truncates to whole milliseconds, so 1.9 ms left becomes 1.
int RemainingMs(std::int64_t deadline_ns) {
    return static_cast<int>(std::max<std::int64_t>(0, (deadline_ns - NowNs()) / 1'000'000));
}

// Waits for `size` bytes on a descriptor until the deadline.
void ReadExactly(int fd, char* out, std::size_t size, std::int64_t deadline_ns,
                 const std::string& waiting_for) {
    // Each poll gets only the time left until the deadline, so the whole read, across any number
    // of partial reads, ends by the deadline.
    std::size_t done = 0;
    while (done < size) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, RemainingMs(deadline_ns));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            Fail("poll");
        }
        if (ready == 0) {
            throw std::runtime_error("timed out waiting for " + waiting_for);
        }
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n < 0) {
            Fail("read");
        }
        // On the report pipe, end of file means every write end is closed, which happens once all
        // the children have exited.
        if (n == 0) {
            throw std::runtime_error("connection closed while waiting for " + waiting_for);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Reads one whole record in a single call. This relies on each child writing a record whole, so
// that records from different groups never interleave. Any kFailed report aborts the run.
GroupReport NextReport(int fd, std::int64_t deadline_ns, const std::string& waiting_for) {
    GroupReport report;
    ReadExactly(fd, reinterpret_cast<char*>(&report), sizeof report, deadline_ns, waiting_for);
    if (report.kind == ReportKind::kFailed) {
        throw std::runtime_error("subscriber group " + std::to_string(report.group) +
                                 " failed while waiting for " + waiting_for);
    }
    return report;
}

// The integer reply to PUBLISH: how many subscribers redis handed the message to.
std::uint64_t ReadPublishReply(const Socket& socket, std::int64_t deadline_ns) {
    // Reads one byte at a time, so nothing after the reply line is taken from the socket. The line
    // is capped at 64 bytes. For example, ":1000\r\n" yields 1000, while a missing ':' or anything
    // other than digits before the CR throws.
    std::string line;
    char c = 0;
    while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        if (line.size() > 64) {
            throw std::runtime_error("over-long reply to PUBLISH");
        }
        ReadExactly(socket.fd(), &c, 1, deadline_ns, "the reply to PUBLISH");
        line += c;
    }
    std::uint64_t count = 0;
    const char* first = line.data() + 1;
    const char* last = line.data() + line.size() - 2;
    if (line[0] != ':' || std::from_chars(first, last, count).ptr != last) {
        throw std::runtime_error("unexpected reply to PUBLISH: " + line.substr(0, line.size() - 2));
    }
    return count;
}

}  // namespace

FanoutResult RunFanout(const Options& options) {
    FanoutResult result;
    result.file_limit = RaiseFileLimit();
    result.processes = ProcessCount(options);
    const std::string payload = MakePayload(options.payload);
    const SubscriberFrames frames = MakeSubscriberFrames(options.channel, payload);
    const std::string publish = Command({"PUBLISH", options.channel, payload});
    // The cast comes before the multiply, so a timeout of many seconds does not overflow int.
    const std::int64_t timeout_ns = static_cast<std::int64_t>(options.timeout_s) * 1'000'000'000;

    Pipe reports;
    Children children;
    // The pid is taken before forking so that each child can check, after setting its death
    // signal, that its parent is still this process.
    const pid_t coordinator = ::getpid();
    const std::int64_t start = NowNs();
    // Flushed before fork, so output still buffered here is not written again by every child.
    std::cout.flush();
    std::cerr.flush();
    std::size_t first = 0;
    for (std::size_t g = 0; g < result.processes; ++g) {
        // Even shares; the first groups take one more when the count does not divide.
        const std::size_t count = options.subscribers / result.processes +
                                  (g < options.subscribers % result.processes ? 1 : 0);
        const pid_t pid = ::fork();
        if (pid < 0) {
            Fail("fork");
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the coordinator died before prctl ran, the child already has a new parent and the
            // death signal would never fire, so it exits instead.
            if (::getppid() != coordinator) {
                ::_exit(1);
            }
            // The child closes its copy of the read end, and _exit skips destructors, so the
            // child's copy of Children never kills its siblings.
            reports.CloseRead();
            SubscriberGroup group(options, static_cast<std::uint32_t>(g), first, count, frames,
                                  reports.write_fd());
            ::_exit(group.Run());
        }
        children.Add(pid);
        first += count;
    }
    // With the parent's write end closed, reads return end of file once every child has exited,
    // instead of blocking until the deadline.
    reports.CloseWrite();

    const std::int64_t connect_deadline = NowNs() + timeout_ns;
    // Counts kReady reports and skips reports of any other kind during this phase.
    for (std::size_t ready = 0; ready < result.processes;) {
        const GroupReport report =
            NextReport(reports.read_fd(), connect_deadline, "every subscriber to be confirmed");
        if (report.kind == ReportKind::kReady) {
            ++ready;
        }
    }
    result.connect_s = static_cast<double>(NowNs() - start) / 1e9;

    // An empty source skips bind, so the publisher connects from an address the kernel chooses.
    const Socket publisher = ConnectFrom("", options.host, options.port);
    for (std::size_t k = 0; k < options.publishes; ++k) {
        // Sampled before the send, so the CPU figure covers the server's whole handling of this
        // publish.
        const auto cpu_before =
            options.server_pid > 0 ? ProcessCpuNs(options.server_pid) : std::nullopt;
        const std::int64_t sent = NowNs();
        WriteAll(publisher, publish, kWriteTimeoutMs);
        const std::int64_t deadline = sent + timeout_ns;
        // The PUBLISH reply is read first, and it shares one deadline with the group reports for
        // this publish.
        result.receivers.push_back(ReadPublishReply(publisher, deadline));
        std::int64_t last = sent;
        // Expects exactly one report per group for this publish. Any other kind or index throws,
        // because a group must not run ahead or fall behind.
        for (std::size_t done = 0; done < result.processes; ++done) {
            const GroupReport report =
                NextReport(reports.read_fd(), deadline, "publish " + std::to_string(k + 1));
            if (report.kind != ReportKind::kReceived || report.index != k) {
                throw std::runtime_error("subscriber group " + std::to_string(report.group) +
                                         " reported out of order");
            }
            // Latency runs from the send to the latest receipt among all groups. Starting last at
            // sent keeps the figure from going negative.
            last = std::max(last, report.ns);
        }
        result.latency_ms.push_back(static_cast<double>(last - sent) / 1e6);
        if (cpu_before) {
            if (const auto cpu = ProcessCpuNs(options.server_pid)) {
                result.cpu_ms.push_back(static_cast<double>(*cpu - *cpu_before) / 1e6);
            }
        }
        if (k + 1 < options.publishes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.gap_ms));
        }
    }
    // Waits for the children to exit by themselves after the last publish, and throws if any
    // exited with an error.
    if (!children.ReapAll()) {
        throw std::runtime_error("a subscriber process ended with an error");
    }
    return result;
}

}  // namespace vorna::bench::redis
