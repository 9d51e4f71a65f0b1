/*
 * Parent side of the vornaload agent processes. Launch forks one child per group, each with a
 * control pipe the parent writes and a report pipe the child writes. Start sends 'G' to every
 * child, and Stop sends 'S' and then reaps the children. In between, the caller polls Descriptors
 * and calls OnReadable. OnReadable splits report bytes into newline-terminated lines, and OnLine
 * folds them into counters, receipts by message id, alert descriptions and failover moves.
 */
#include "agent_fleet.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace vorna::bench::load {

AgentFleet::~AgentFleet() {
    Stop();
}

bool AgentFleet::Launch(const std::vector<AgentGroup>& groups) {
    for (const auto& group : groups) {
        int control[2];
        int report[2];
        if (pipe2(control, O_CLOEXEC) != 0) {
            return false;
        }
        if (pipe2(report, O_CLOEXEC) != 0) {
            close(control[0]);
            close(control[1]);
            return false;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(control[0]);
            close(control[1]);
            close(report[0]);
            close(report[1]);
            return false;
        }
        if (pid == 0) {
            close(control[1]);
            close(report[0]);
            // The new child closes its copies of earlier children's pipe ends. Otherwise an
            // earlier child's control pipe would stay open after the parent closes its own end.
            for (const auto& other : processes_) {
                close(other.control);
                close(other.report);
            }
            // RunAgentProcess ends with _exit, so the child never returns into this loop.
            RunAgentProcess(group, control[0], report[1]);
        }
        close(control[0]);
        close(report[1]);
        Child child;
        child.pid = pid;
        child.control = control[1];
        child.report = report[0];
        processes_.push_back(std::move(child));
    }
    return true;
}

void AgentFleet::Start() {
    for (auto& child : processes_) {
        (void)!write(child.control, "G", 1);
    }
}

std::vector<int> AgentFleet::Descriptors() const {
    std::vector<int> fds;
    for (const auto& child : processes_) {
        // Report pipes already closed are marked -1 and left out.
        if (child.report >= 0) {
            fds.push_back(child.report);
        }
    }
    return fds;
}

void AgentFleet::OnReadable(int fd) {
    for (auto& child : processes_) {
        if (child.report != fd) {
            continue;
        }
        char buffer[65536];
        // One read per call; the poll loop calls again for anything left.
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // End of file and a read error both mark the child done and stop polling its pipe.
        if (n <= 0) {
            close(child.report);
            child.report = -1;
            child.done = true;
            return;
        }
        child.partial.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        // Each complete line is handed to OnLine, and an unfinished tail stays in partial for the
        // next read. For example, partial "RX a 1 2\nRE" yields one line and keeps "RE".
        for (std::size_t end; (end = child.partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            OnLine(child, child.partial.substr(start, end - start));
        }
        child.partial.erase(0, start);
        return;
    }
}

void AgentFleet::OnLine(Child& child, const std::string& line) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    // A line whose first word matches none of these kinds is ignored.
    if (kind == "RX") {
        std::string id;
        std::uint64_t ns = 0;
        std::size_t bytes = 0;
        in >> id >> ns >> bytes;
        auto& receipts = receipts_[id];
        receipts.times_ns.push_back(ns);
        // Each RX adds one receipt time; bytes keeps the size from the latest receipt.
        receipts.bytes = bytes;
    } else if (kind == "ALERT") {
        AlertSeen seen;
        in >> seen.agent >> seen.message_id >> seen.level;
        in.get();  // the space before the text
        std::getline(in, seen.text);
        alerts_seen_.push_back(std::move(seen));
    } else if (kind == "READY") {
        std::size_t connected = 0;
        std::size_t failed = 0;
        in >> connected >> failed;
        // The connected and failed counts are summed over processes. ready_ counts the READY
        // lines, which AllReady compares with the number of processes.
        connected_ += connected;
        failed_ += failed;
        ++ready_;
    } else if (kind == "MOVED") {
        std::uint64_t lost = 0;
        std::uint64_t registered = 0;
        in >> lost >> registered;
        moves_.emplace_back(lost, registered);
    } else if (kind == "LOST") {
        in >> child.lost;
    } else if (kind == "DONE") {
        child.done = true;
    }
}

std::size_t AgentFleet::Lost() const {
    std::size_t lost = 0;
    for (const auto& child : processes_) {
        lost += child.lost;
    }
    return lost;
}

std::size_t AgentFleet::ReceivedCount(const std::string& message_id) const {
    const auto found = receipts_.find(message_id);
    return found == receipts_.end() ? 0 : found->second.times_ns.size();
}

void AgentFleet::Stop() {
    for (auto& child : processes_) {
        if (child.control >= 0) {
            (void)!write(child.control, "S", 1);
            close(child.control);
            child.control = -1;
        }
    }
    for (auto& child : processes_) {
        if (child.pid <= 0) {
            continue;
        }
        // Closing thousands of sockets takes a moment; then it is killed.
        int status = 0;
        bool exited = false;
        for (int i = 0; i < 100 && !exited; ++i) {
            // Polls up to 100 times at 50 ms intervals, about five seconds, before sending
            // SIGKILL.
            exited = waitpid(child.pid, &status, WNOHANG) == child.pid;
            if (!exited) {
                usleep(50000);
            }
        }
        if (!exited) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
        }
        child.pid = -1;
        if (child.report >= 0) {
            close(child.report);
            child.report = -1;
        }
    }
}

}  // namespace vorna::bench::load
