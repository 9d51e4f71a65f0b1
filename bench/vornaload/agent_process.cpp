/*
 * Runs inside each forked agent process. A single epoll loop drives a group of simulated agents
 * through connect, an optional TLS handshake, the greeting, the welcome and registration. After
 * that, every received message that carries a message id is answered with an acknowledgement.
 * Progress leaves as text lines (READY, LOST, RX, ALERT, MOVED, DONE), which collect in one buffer
 * and are flushed to the report pipe once per loop pass. The control pipe carries 'G' to start and
 * 'S' to stop. When a failover port is set, an agent whose connection is lost reconnects to the
 * failover server after a fixed wait.
 */
#include "agent_process.hpp"
#include "tls_link.hpp"

#include "loopback.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/message_framer.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <vector>

namespace vorna::bench::load {

namespace proto = vorna::protocol;

std::string AgentGuid(const std::string& run_id, std::size_t index) {
    char tail[32];
    // The index is written as 24 zero-padded lowercase hex digits after the run id; index 255
    // gives 22 zeros and then "ff".
    std::snprintf(tail, sizeof tail, "%024zx", index);
    return run_id + tail;
}

std::string AgentComputerName(const std::string& run_id, std::size_t index) {
    return "LOAD-" + run_id + "-" + std::to_string(index);
}

// CLOCK_MONOTONIC is shared by all processes on the machine, so receipt times from different agent
// processes can be compared.
std::uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(now.tv_nsec);
}

namespace {

enum class State { Waiting, Connecting, Handshaking, AwaitWelcome, Ready, Closed };

// agents_ holds each agent at position index minus the group's first_index, and that position is
// what epoll events carry.
struct Agent {
    std::size_t index = 0;
    int fd = -1;
    State state = State::Waiting;
    proto::MessageFramer reader = proto::MessageFramer::ForClient();
    std::string unsent;         // an acknowledgement the socket did not take at once
    std::uint64_t lost_ns = 0;  // when its first server was lost (failover)
    bool moved = false;         // connecting, or connected, to the failover server
    SSL* ssl = nullptr;         // null for plaintext
};

class AgentLoop {
  public:
    AgentLoop(const AgentGroup& group, int control_fd, int report_fd)
        : group_(group), control_fd_(control_fd), report_fd_(report_fd) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        agents_.resize(group.count);
        for (std::size_t i = 0; i < group.count; ++i) {
            agents_[i].index = group.first_index + i;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        // The control pipe is registered under kControlTag, all bits set, a value no agent
        // position reaches.
        event.data.u64 = kControlTag;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, control_fd_, &event);
    }

    int Run() {
        // The lifetime bounds everything, including the wait for the start command. When it
        // expires, the loop ends and DONE is reported.
        const std::uint64_t end = MonotonicNs() + group_.lifetime_s * 1000000000ull;
        if (!WaitForStart(end)) {
            return 1;
        }
        StartMoreConnects();
        std::vector<epoll_event> events(1024);
        while (!stop_ && MonotonicNs() < end) {
            // The 50 ms timeout makes the loop revisit connects, failovers and reports even when
            // no socket is ready.
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kControlTag) {
                    ReadControl();
                    continue;
                }
                Handle(agents_[events[i].data.u64], events[i].events);
            }
            StartMoreConnects();
            StartDueFailovers();
            // READY goes out once, when every agent has either registered or failed on its first
            // connection. Agents that later register through failover do not count.
            if (!ready_reported_ && connected_ + failed_ == agents_.size()) {
                ready_reported_ = true;
                Report("READY " + std::to_string(connected_) + " " + std::to_string(failed_) +
                       "\n");
            }
            // LOST carries the running total and is sent whenever it has changed since the last
            // pass.
            if (lost_ != lost_reported_) {
                lost_reported_ = lost_;
                Report("LOST " + std::to_string(lost_) + "\n");
            }
            Flush();
        }
        for (auto& agent : agents_) {
            if (agent.fd >= 0) {
                close(agent.fd);
            }
        }
        Report("DONE\n");
        Flush();
        return 0;
    }

  private:
    static constexpr std::uint64_t kControlTag = ~0ull;

    bool WaitForStart(std::uint64_t end) {
        while (MonotonicNs() < end) {
            epoll_event event{};
            // Only the control pipe is registered at this point, so a ready event always concerns
            // it.
            if (epoll_wait(epoll_, &event, 1, 100) == 1) {
                char command = 0;
                // Only 'G' starts the loop. 'S', end of file or a read error refuse to start, and
                // any other byte is ignored. If the lifetime expires while waiting, Run returns 1.
                if (read(control_fd_, &command, 1) != 1 || command == 'S') {
                    return false;
                }
                if (command == 'G') {
                    return true;
                }
            }
        }
        return false;
    }

    void ReadControl() {
        char commands[16];
        // Any 'S' in the batch, or a closed pipe, ends the loop after the current pass.
        const ssize_t n = read(control_fd_, commands, sizeof commands);
        if (n <= 0) {
            stop_ = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            stop_ = stop_ || commands[i] == 'S';
        }
    }

    void StartMoreConnects() {
        // Connects start in agent order while fewer than max_in_flight are pending; a
        // max_in_flight of 0 means no limit.
        while (next_ < agents_.size() &&
               (group_.max_in_flight == 0 || in_flight_ < group_.max_in_flight)) {
            Agent& agent = agents_[next_++];
            // Dividing the index by kAgentsPerSource makes consecutive agents share one source
            // address.
            agent.fd = StartConnect(SourceAddress(agent.index / kAgentsPerSource), group_.host,
                                    group_.port, group_.reads ? 0 : 4096);
            if (agent.fd < 0) {
                agent.state = State::Closed;
                ++failed_;
                // Only the first failure is printed, so thousands of identical errors do not fill
                // the log.
                if (failed_ == 1) {
                    std::perror("vornaload: connect");
                }
                continue;
            }
            agent.state = State::Connecting;
            ++in_flight_;
            Watch(agent, EPOLLOUT, EPOLL_CTL_ADD);
        }
    }

    // Agents whose failover wait is over connect to the failover server.
    void StartDueFailovers() {
        const std::uint64_t now = MonotonicNs();
        // Every entry was pushed with the same wait added to its loss time, so only the front
        // needs checking.
        while (!failovers_.empty() && failovers_.front().first <= now) {
            Agent& agent = agents_[failovers_.front().second];
            failovers_.pop_front();
            // The framer and any pending acknowledgement belong to the lost connection and must
            // not carry over.
            agent.reader.Clear();
            agent.unsent.clear();
            agent.fd = StartConnect(SourceAddress(agent.index / kAgentsPerSource),
                                    group_.failover_host, group_.failover_port, 0);
            if (agent.fd < 0) {
                agent.state = State::Closed;
                // A failed failover connect does not touch failed_; the agent was already counted
                // when it first registered.
                continue;
            }
            agent.state = State::Connecting;
            // Failover connects are not added to in_flight_.
            Watch(agent, EPOLLOUT, EPOLL_CTL_ADD);
        }
    }

    void Watch(Agent& agent, std::uint32_t events, int op) {
        epoll_event event{};
        event.events = events;
        // Event data is the position in agents_, not the run-wide agent index.
        event.data.u64 = agent.index - group_.first_index;
        epoll_ctl(epoll_, op, agent.fd, &event);
    }

    void Handle(Agent& agent, std::uint32_t events) {
        switch (agent.state) {
            case State::Connecting:
                // Only first connects hold an in_flight_ slot, so only they release one.
                if (!agent.moved) {
                    --in_flight_;
                }
                // A non-blocking connect reports completion as writability. Error flags or a
                // non-zero ConnectError count as failure.
                if ((events & (EPOLLERR | EPOLLHUP)) || ConnectError(agent.fd) != 0) {
                    Drop(agent, false);
                    failed_ += agent.moved ? 0 : 1;
                    return;
                }
                if (group_.tls) {
                    agent.ssl = NewClientSession(agent.fd);
                    agent.state = State::Handshaking;
                    ContinueHandshake(agent);
                    return;
                }
                Greet(agent);
                return;
            case State::Handshaking:
                ContinueHandshake(agent);
                return;
            case State::AwaitWelcome:
            case State::Ready:
                // Writability means room for the pending acknowledgement. Readability, errors and
                // hangups go to Receive, which also detects a closed connection.
                if (events & EPOLLOUT) {
                    FlushUnsent(agent);
                }
                if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
                    Receive(agent);
                }
                return;
            default:
                return;
        }
    }

    void Greet(Agent& agent) {
        // The greeting must go out in one call; a short send counts as failure.
        if (!SendMessage(agent, proto::kGreeting)) {
            Drop(agent, false);
            failed_ += agent.moved ? 0 : 1;
            return;
        }
        agent.state = State::AwaitWelcome;
        Watch(agent, EPOLLIN, EPOLL_CTL_MOD);
    }

    void ContinueHandshake(Agent& agent) {
        bool wants_write = false;
        // Without a session, the step counts as failed. A step of 0 means the handshake needs more
        // I/O, and wants_write says whether to wait for writability as well.
        const int step = agent.ssl ? HandshakeStep(agent.ssl, wants_write) : -1;
        if (step < 0) {
            Drop(agent, false);
            failed_ += agent.moved ? 0 : 1;
        } else if (step == 0) {
            Watch(agent, wants_write ? EPOLLIN | EPOLLOUT : EPOLLIN, EPOLL_CTL_MOD);
        } else {
            Greet(agent);
        }
    }

    void Receive(Agent& agent) {
        // TLS may hold decrypted bytes no readiness announces: read until it waits.
        const int rounds = agent.ssl ? 1 << 20 : 4;
        // Plain sockets get at most four full-buffer reads per event. The epoll registration is
        // level-triggered, so any remaining data is reported again.
        for (int round = 0; round < rounds; ++round) {
            const ssize_t n = LinkRead(agent.ssl, agent.fd, buffer_, sizeof buffer_);
            // End of file or a hard error drops the agent. Only an agent already in the Ready
            // state counts as lost and may fail over; one still waiting for the welcome counts as
            // failed.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                const bool was_ready = agent.state == State::Ready;
                Drop(agent, was_ready);
                if (!was_ready) {
                    ++failed_;
                }
                return;
            }
            if (n < 0) {
                return;
            }
            const std::uint64_t now = MonotonicNs();
            agent.reader.Append(std::string_view(buffer_, static_cast<std::size_t>(n)));
            std::string message;
            // Until the welcome arrives, other framed messages and framer errors are discarded. If
            // this chunk lacks the welcome, the next round reads more.
            if (agent.state == State::AwaitWelcome) {
                bool welcomed = false;
                while (!welcomed) {
                    const auto result = agent.reader.Next(message);
                    if (result == proto::MessageFramer::Result::kNeedMore) {
                        break;
                    }
                    welcomed = result == proto::MessageFramer::Result::kMessage &&
                               message == proto::kWelcome;
                }
                if (!welcomed) {
                    continue;
                }
                // Register may drop the agent, and then the remaining bytes are not processed.
                Register(agent);
                if (agent.state != State::Ready) {
                    return;
                }
            }
            // Messages that follow the welcome in the same chunk are handled at once, all stamped
            // with the chunk's arrival time.
            for (auto result = agent.reader.Next(message);
                 result != proto::MessageFramer::Result::kNeedMore;
                 result = agent.reader.Next(message)) {
                if (result == proto::MessageFramer::Result::kMessage) {
                    OnMessage(agent, message, now);
                }
            }
            if (!agent.ssl && static_cast<std::size_t>(n) < sizeof buffer_) {
                return;
            }
        }
    }

    void Register(Agent& agent) {
        proto::Registration registration;
        registration.guid = AgentGuid(group_.run_id, agent.index);
        registration.sid = "S-1-22-1-1000";
        registration.user_name = "loaduser";
        registration.computer_name = AgentComputerName(group_.run_id, agent.index);
        registration.os_major = 6;
        registration.os_minor = 1;
        registration.os_detail = "Linux";
        // Both sends must take the whole message; a short write drops the agent.
        if (!SendMessage(agent, proto::kClientIdentityLine) ||
            !SendMessage(agent, proto::BuildRegistration(registration))) {
            Drop(agent, false);
            ++failed_;
            return;
        }
        agent.state = State::Ready;
        // A reconnected agent reports its loss time and re-registration time, but is not counted
        // as connected a second time.
        if (agent.moved) {
            reports_ += "MOVED " + std::to_string(agent.lost_ns) + " " +
                        std::to_string(MonotonicNs()) + "\n";
            return;
        }
        ++connected_;
        if (!group_.reads) {
            // A slow reader: its socket stays open and is never read again.
            epoll_ctl(epoll_, EPOLL_CTL_DEL, agent.fd, nullptr);
        }
    }

    void OnMessage(Agent& agent, const std::string& message, std::uint64_t now) {
        const auto id = proto::ExtractValue(message, proto::element::kMessageId);
        // Only messages carrying a message id are recorded and acknowledged.
        if (!id) {
            return;
        }
        // Fields are the id, the receipt time in ns and the message size in bytes, in the order
        // AgentFleet::OnLine reads them.
        reports_ += "RX " + std::string(*id) + " " + std::to_string(now) + " " +
                    std::to_string(message.size()) + "\n";
        if (group_.describes_alerts) {
            DescribeAlert(agent, *id, message);
        }
        // The acknowledgement is queued first, so if the socket refuses part of it the rest waits
        // for writability.
        agent.unsent += proto::BuildAcknowledgement(*id, 1);
        FlushUnsent(agent);
    }

    void DescribeAlert(const Agent& agent, std::string_view id, const std::string& message) {
        // One line per alert: the id and the level must stay single words.
        const auto word = [](std::string_view value) {
            // Whitespace and control bytes become underscores and the value is cut to 64 bytes. An
            // empty value becomes "-", so the fields keep their positions.
            std::string out(value.substr(0, 64));
            for (char& c : out) {
                if (static_cast<unsigned char>(c) <= ' ') {
                    c = '_';
                }
            }
            return out.empty() ? std::string("-") : out;
        };
        std::string text(proto::ExtractValue(message, proto::element::kAlertMessage).value_or(""));
        // Control bytes and DEL in the text become spaces, so a newline cannot split the report
        // line.
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') {
                c = ' ';
            }
        }
        reports_ += "ALERT " + std::to_string(agent.index) + " " + word(id) + " " +
                    word(proto::ExtractValue(message, proto::element::kAlertLevel).value_or("")) +
                    " " + text + "\n";
    }

    bool SendMessage(Agent& agent, std::string_view message) {
        if (agent.ssl) {
            // TLS sends wait up to 5000 ms for the whole message; a plaintext send is tried once
            // and fails on a short write.
            return LinkSendAll(agent.ssl, agent.fd, std::string(message), 5000);
        }
        const ssize_t n = send(agent.fd, message.data(), message.size(), MSG_NOSIGNAL);
        return n == static_cast<ssize_t>(message.size());
    }

    void FlushUnsent(Agent& agent) {
        while (!agent.unsent.empty()) {
            const ssize_t n =
                LinkWrite(agent.ssl, agent.fd, agent.unsent.data(), agent.unsent.size());
            if (n > 0) {
                agent.unsent.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            // EAGAIN keeps the remainder and waits for writability. Zero or any other error is
            // treated as a lost connection.
            if (n < 0 && errno == EAGAIN) {
                Watch(agent, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
                return;
            }
            Drop(agent, true);
            return;
        }
        // Once nothing is pending, writability interest is removed so the level-triggered loop
        // does not wake on every pass.
        Watch(agent, EPOLLIN, EPOLL_CTL_MOD);
    }

    // Closes the connection. A lost drop adds to lost_, and when a failover port is set, an
    // agent's first loss schedules a reconnect failover_wait_ms later. moved stays set, so later
    // losses only add to the count.
    void Drop(Agent& agent, bool lost) {
        FreeSession(agent.ssl);
        agent.ssl = nullptr;
        if (agent.fd >= 0) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, agent.fd, nullptr);
            close(agent.fd);
            agent.fd = -1;
        }
        agent.state = State::Closed;
        if (lost) {
            ++lost_;
            if (group_.failover_port != 0 && !agent.moved) {
                agent.moved = true;
                agent.lost_ns = MonotonicNs();
                // The wait is converted from milliseconds to nanoseconds: 500 ms adds 500,000,000
                // ns to the loss time.
                failovers_.emplace_back(agent.lost_ns + group_.failover_wait_ms * 1000000ull,
                                        agent.index - group_.first_index);
            }
        }
    }

    void Report(const std::string& line) { reports_ += line; }

    // Writes every queued report line, retrying on EINTR; any other failure stops the loop. The
    // buffer is cleared either way, so lines that were not written are discarded.
    void Flush() {
        std::size_t done = 0;
        while (done < reports_.size()) {
            const ssize_t n = write(report_fd_, reports_.data() + done, reports_.size() - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                stop_ = true;  // the parent is gone
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        reports_.clear();
    }

    const AgentGroup& group_;
    int control_fd_;
    int report_fd_;
    int epoll_ = -1;
    std::vector<Agent> agents_;
    // (due time, agent position), in due order: every wait is the same.
    std::deque<std::pair<std::uint64_t, std::size_t>> failovers_;
    // The next agent to start connecting; agents start strictly in order.
    std::size_t next_ = 0;
    // Connects in progress, counted against max_in_flight; failover connects are excluded.
    std::size_t in_flight_ = 0;
    std::size_t connected_ = 0;
    std::size_t failed_ = 0;
    std::size_t lost_ = 0;
    std::size_t lost_reported_ = 0;
    bool ready_reported_ = false;
    bool stop_ = false;
    std::string reports_;
    // One receive buffer serves every agent; each read is consumed before the next one starts.
    char buffer_[65536];
};

}  // namespace

void RunAgentProcess(const AgentGroup& group, int control_fd, int report_fd) {
    // The child gets SIGKILL if its parent dies. SIGPIPE is ignored, so a write to a closed socket
    // or pipe returns an error instead of ending the process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    RaiseFileLimit();
    auto loop = std::make_unique<AgentLoop>(group, control_fd, report_fd);
    const int code = loop->Run();
    // The loop is destroyed explicitly because _exit runs no destructors.
    loop.reset();
    _exit(code);
}

}  // namespace vorna::bench::load
