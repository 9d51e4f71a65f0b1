// A relay between the agent and the real server that records what the agent sends and
// can reshape what the server sends: several alerts held and joined into one write (one
// burst for the agent), or every write split in two, the second half sent only once the
// agent has read the first (two receives).
// With TLS the relay ends the agent's TLS session itself (a server key of its own, which
// the agent trusts on first use) and speaks plaintext to the server, so what it records
// and reshapes is the protocol's text, as the agent sees it inside TLS.
#pragma once

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <functional>

#include "common/tls_identity.hpp"
#include "platform/tls_socket.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/loopback_listener.hpp"
#include "tests/support/read_by_peer.hpp"

namespace vorna::test {

class ByteRelay {
  public:
    enum class Mode { kPass, kJoinAlerts, kSplit };

    explicit ByteRelay(std::uint16_t server_port, bool tls = false) : server_port_(server_port) {
        if (tls) {
            auto identity = MakeSelfSignedIdentity("relay", 1);
            tls_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate(tls_, identity->certificate.get());
            SSL_CTX_use_PrivateKey(tls_, identity->key.get());
        }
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
        SSL_CTX_free(tls_);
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
            if (tls_ != nullptr) {
                pumps_.emplace_back([this, agent, server] { TlsPump(agent, server); });
                continue;
            }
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

    // What the server sent, shaped as the mode says, handed to `send` piece by piece.
    struct Shaping {
        std::string held;
        std::size_t scanned = 0;
        std::size_t alerts = 0;
    };
    void Shape(std::string_view bytes, Shaping& shaping, int agent,
               const std::function<void(std::string_view)>& send) {
        switch (mode_.load()) {
            case Mode::kPass:
                send(bytes);
                break;
            case Mode::kJoinAlerts:
                shaping.held.append(bytes);
                shaping.alerts += CompleteAlerts(shaping.held, shaping.scanned);
                if (shaping.alerts >= join_count_) {
                    send(shaping.held);
                    shaping = {};
                    mode_ = Mode::kPass;
                }
                break;
            case Mode::kSplit: {
                const std::size_t half = bytes.size() / 2;
                send(bytes.substr(0, half));
                WaitReadByPeer(agent);
                send(bytes.substr(half));
                break;
            }
        }
    }

    void RecordToAgent(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        if (to_agent_.size() < (1u << 20)) {
            to_agent_.append(bytes);
        }
    }

    void ServerToAgent(int server, int agent) {
        char buffer[65536];
        Shaping shaping;
        for (;;) {
            const ssize_t n = recv(server, buffer, sizeof buffer, 0);
            if (n <= 0) {
                shutdown(agent, SHUT_RDWR);
                return;
            }
            RecordToAgent(std::string_view(buffer, static_cast<std::size_t>(n)));
            Shape(std::string_view(buffer, static_cast<std::size_t>(n)), shaping, agent,
                  [agent](std::string_view piece) { SendAll(agent, piece); });
        }
    }

    // Both directions of one TLS connection on one thread: an SSL object is not shared
    // between threads.
    void TlsPump(int agent, int server) {
        SSL* ssl = SSL_new(tls_);
        platform::AttachSocket(ssl, agent);
        fcntl(agent, F_SETFL, fcntl(agent, F_GETFL) | O_NONBLOCK);
        SSL_set_accept_state(ssl);
        auto wait_for = [agent, ssl](int returned) {
            const int reason = SSL_get_error(ssl, returned);
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
                return false;
            }
            pollfd entry{agent,
                         static_cast<short>(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            return poll(&entry, 1, 5000) > 0;
        };
        bool alive = true;
        auto send_agent = [&](std::string_view piece) {
            std::size_t sent = 0;
            while (alive && sent < piece.size()) {
                std::size_t n = 0;
                ERR_clear_error();
                const int returned =
                    SSL_write_ex(ssl, piece.data() + sent, piece.size() - sent, &n);
                if (returned == 1) {
                    sent += n;
                } else if (!wait_for(returned)) {
                    alive = false;
                }
            }
        };
        Shaping shaping;
        char buffer[65536];
        while (alive && !stop_) {
            if (SSL_pending(ssl) == 0) {
                pollfd entries[2] = {{agent, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(entries, 2, 50) <= 0) {
                    continue;
                }
                if (entries[1].revents != 0) {
                    const ssize_t n = recv(server, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        break;
                    }
                    RecordToAgent(std::string_view(buffer, static_cast<std::size_t>(n)));
                    Shape(std::string_view(buffer, static_cast<std::size_t>(n)), shaping, agent,
                          send_agent);
                }
                if (entries[0].revents == 0) {
                    continue;
                }
            }
            std::size_t n = 0;
            ERR_clear_error();
            const int returned = SSL_read_ex(ssl, buffer, sizeof buffer, &n);
            if (returned == 1) {
                {
                    std::lock_guard lock(mutex_);
                    from_agent_.append(buffer, n);
                }
                SendAll(server, std::string_view(buffer, n));
            } else {
                const int reason = SSL_get_error(ssl, returned);
                alive = reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
            }
        }
        shutdown(server, SHUT_RDWR);
        shutdown(agent, SHUT_RDWR);
        SSL_free(ssl);
    }

    std::uint16_t server_port_;
    SSL_CTX* tls_ = nullptr;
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
