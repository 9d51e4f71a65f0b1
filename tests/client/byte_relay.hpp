// A relay between the agent and the real server that records what the agent sends and
// can reshape what the server sends: several alerts held and joined into one write (one
// burst for the agent), or every write split in two with a pause between (two receives).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/loopback_listener.hpp"

namespace vorna::test {

class ByteRelay {
  public:
    enum class Mode { kPass, kJoinAlerts, kSplit };

    explicit ByteRelay(std::uint16_t server_port) : server_port_(server_port) {
        accept_thread_ = std::thread([this] { AcceptLoop(); });
    }
    ~ByteRelay() {
        stop_ = true;
        accept_thread_.join();
        std::lock_guard lock(mutex_);
        for (int fd : fds_) {
            shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : pumps_) {
            t.join();
        }
        for (int fd : fds_) {
            close(fd);
        }
    }
    ByteRelay(const ByteRelay&) = delete;
    ByteRelay& operator=(const ByteRelay&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    void SetMode(Mode mode) { mode_ = mode; }
    // The next `count` alerts from the server reach the agent in one write.
    void JoinNextAlerts(std::size_t count) {
        join_count_ = count;
        mode_ = Mode::kJoinAlerts;
    }
    // Everything the agent sent, over all its connections.
    std::string FromAgent() {
        std::lock_guard lock(mutex_);
        return from_agent_;
    }

    // Everything the server sent the agent (its first 1 MiB).
    std::string ToAgent() {
        std::lock_guard lock(mutex_);
        return to_agent_;
    }

  private:
    void AcceptLoop() {
        while (!stop_) {
            const int agent = listener_.Accept(std::chrono::milliseconds(50));
            if (agent < 0) {
                continue;
            }
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server_port_);
            int one = 1;
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(server);
                close(agent);
                continue;
            }
            std::lock_guard lock(mutex_);
            fds_.push_back(agent);
            fds_.push_back(server);
            pumps_.emplace_back([this, agent, server] { AgentToServer(agent, server); });
            pumps_.emplace_back([this, agent, server] { ServerToAgent(server, agent); });
        }
    }

    void AgentToServer(int agent, int server) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(agent, buffer, sizeof buffer, 0);
            if (n <= 0) {
                shutdown(server, SHUT_RDWR);
                return;
            }
            {
                std::lock_guard lock(mutex_);
                from_agent_.append(buffer, static_cast<std::size_t>(n));
            }
            SendAll(server, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    // Counts the alerts completed in `bytes` since `from`, moving `from` past them.
    static std::size_t CompleteAlerts(const std::string& bytes, std::size_t& from) {
        std::size_t count = 0;
        for (std::size_t at = from; (at = bytes.find("<MessageID>", at)) != std::string::npos;) {
            const auto end = bytes.find("</VORNA>", at);
            if (end == std::string::npos) {
                break;
            }
            ++count;
            at = end;
            from = end;
        }
        return count;
    }

    void ServerToAgent(int server, int agent) {
        char buffer[65536];
        std::string held;
        std::size_t scanned = 0;
        std::size_t alerts = 0;
        for (;;) {
            const ssize_t n = recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) {
                shutdown(agent, SHUT_RDWR);
                return;
            }
            const std::string_view bytes(buffer, static_cast<std::size_t>(n));
            {
                std::lock_guard lock(mutex_);
                if (to_agent_.size() < (1u << 20)) {
                    to_agent_.append(bytes);
                }
            }
            switch (mode_.load()) {
                case Mode::kPass:
                    SendAll(agent, bytes);
                    break;
                case Mode::kJoinAlerts:
                    held.append(bytes);
                    alerts += CompleteAlerts(held, scanned);
                    if (alerts >= join_count_) {
                        SendAll(agent, held);
                        held.clear();
                        scanned = 0;
                        alerts = 0;
                        mode_ = Mode::kPass;
                    }
                    break;
                case Mode::kSplit: {
                    const std::size_t half = bytes.size() / 2;
                    SendAll(agent, bytes.substr(0, half));
                    // Long enough for the agent to take the first part by itself.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    SendAll(agent, bytes.substr(half));
                    break;
                }
            }
        }
    }

    std::uint16_t server_port_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<Mode> mode_{Mode::kPass};
    std::atomic<std::size_t> join_count_{2};
    std::mutex mutex_;
    std::string from_agent_;
    std::string to_agent_;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
    std::thread accept_thread_;
};

}  // namespace vorna::test
