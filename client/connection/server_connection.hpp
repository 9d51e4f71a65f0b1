// The client's connection to its server, kept for as long as the object lives: connect,
// greet, identify, register, receive, refresh the registration on a timer, and after any
// failure or loss try again (about 2 s after a refusal or a loss, 1 s after a name that
// does not resolve). All of that runs on the connection's one thread. Received bytes are
// cut into whole messages (one framer, bounded by the largest message the server builds)
// and handed one by one to DispatchBlock on the message worker thread.
//
// Every sender in the process (the refresh timer, acknowledgements, the console's
// commands) writes whole messages through Send: under one lock each message is queued for
// the current socket and written in order, never interleaved with another.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/connection/client_settings.hpp"
#include "client/connection/dispatch_block.hpp"
#include "client/connection/message_worker.hpp"
#include "client/connection/trace_output.hpp"
#include "common/event_messages.hpp"
#include "common/message_framer.hpp"
#include "common/protocol_tags.hpp"
#include "common/server_trust.hpp"
#include "platform/notice.hpp"
#include "platform/tcp_keepalive.hpp"

namespace vorna::client {

struct ConnectionOptions {
    std::string server_name;
    int server_port = protocol::kDefaultClientPort;
    // Tried in turn after the first one when a server cannot be reached or is lost.
    std::vector<ServerAddress> more_servers = {};
    // The registration refresh timer's period.
    std::chrono::milliseconds refresh_interval{300000};
    // The waits between attempts.
    std::chrono::milliseconds retry_wait{1000};
    // Received messages that may wait for the worker before reading pauses.
    std::size_t message_queue_limit = 256;
    // Bytes that may wait to be sent before further messages are dropped.
    std::size_t send_queue_limit = 1 << 20;
    // How long SendAuthRequest waits for the answer.
    std::chrono::milliseconds auth_wait{5000};
    // A server that went silent without closing is given up within about a minute.
    platform::LostPathTimers lost_path;
    // TLS to the server, checked as `trust` says; without a context the connection is
    // plaintext (peers of old servers only). Keys trusted on first use are recorded in
    // `known_servers` (may be null); `sessions` (may be null) makes reconnects cheap and
    // must be the cache the context was made with.
    std::shared_ptr<asio::ssl::context> tls{};
    ServerTrustSettings trust{};
    KnownServers* known_servers = nullptr;
    std::shared_ptr<ClientSessionCache> sessions{};
};

class ServerConnection {
  public:
    using StatusListener = std::function<void(const std::string& status)>;
    // Builds the registration message afresh (the console user may have changed).
    using RegistrationBuilder = std::function<std::string()>;
    // Told on the connection thread each time a new session has sent its greeting,
    // identity and registration (the console logs on again there). Must not block.
    using SessionListener = std::function<void()>;

    // `events` (may be null) receives events 7 and 8; `notifier` the socket notice.
    ServerConnection(ConnectionOptions options, RegistrationBuilder registration,
                     DispatchHooks hooks, const EventWriter* events, platform::Notifier& notifier,
                     TraceOutput& trace);
    // Stops every thread of the connection and closes the socket.
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // ConnectionThread starts here, and with it the refresh timer.
    void Start();
    void Stop();

    // Queues one whole message for the current socket. False when there is no connection
    // now or the send queue is over its limit (the message is dropped, as a failed send).
    bool Send(std::string_view message);
    // SendRegistration on the current socket.
    bool SendRegistration();

    // SendAuthRequest: 1 approved, 0 declined, -1 no answer within the wait (or values
    // that cannot go into a request). A request awaits its own answer.
    int SendAuthRequest(std::string_view user_name, std::string_view password);
    int AuthResult() const { return auth_result_.load(); }
    void ResetAuthResult() { auth_result_ = kAuthNoAnswer; }

    // Status texts also go here (from the connection thread). The listeners are taken
    // over on that thread: one set while it runs may miss what happens meanwhile.
    void SetStatusListener(StatusListener listener);
    void SetSessionListener(SessionListener listener);

    bool Connected() const;
    // The key of the server this connection verified last ("SHA256:..."); empty before.
    std::string ServerFingerprint() const;
    // Received messages waiting for the worker.
    std::size_t WaitingMessages() const { return worker_->Waiting(); }

  private:
    using tcp = asio::ip::tcp;

    void ConnectionThread();
    void ConnectOnce();
    void OnResolved(const std::error_code& error, const tcp::resolver::results_type& results);
    void OnConnected(const std::error_code& error);
    void OnHandshake(const std::error_code& error);
    // Greeting, identity and registration, then receiving.
    void StartSession();
    tcp::socket& Socket();
    void ReadMore();
    void OnReceived(const std::error_code& error, std::size_t count);
    void PumpMessages();
    void ResumeAfterSpace();
    void EndSession();
    void WaitThen(int waits, std::function<void()> then);
    void WriteNext(std::uint64_t session);
    void RefreshAfterInterval();
    // The server tried now, and the move to the next one of the list.
    const std::string& ServerName() const;
    int ServerPort() const;
    void NextServer();
    void Status(const std::string& text);
    void Event(unsigned id);
    // Waits (in retry waits) before the next attempt after an unresolved name.
    int NextUnresolvedWait();

    ConnectionOptions options_;
    RegistrationBuilder registration_;
    DispatchHooks hooks_;
    const EventWriter* events_;
    platform::Notifier& notifier_;
    TraceOutput& trace_;

    asio::io_context io_;
    std::size_t server_index_ = 0;  // 0: server_name, else more_servers[index - 1]
    tcp::socket socket_;            // plaintext sessions
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_stream_;  // one per TLS session
    tcp::resolver resolver_;
    asio::steady_timer wait_timer_;
    asio::steady_timer refresh_timer_;
    protocol::MessageFramer framer_ = protocol::MessageFramer::ForClient();
    std::array<char, protocol::kClientBlockMax> receive_buffer_{};
    bool reading_paused_ = false;
    bool socket_notice_shown_ = false;
    int unresolved_waits_ = 0;
    std::optional<std::string> held_;  // cut, but the worker had no room for it

    // The send side, shared with every sending thread.
    mutable std::mutex send_mutex_;
    bool live_ = false;
    std::uint64_t session_ = 0;
    std::deque<std::string> outbound_;
    std::size_t outbound_bytes_ = 0;
    bool writing_ = false;
    std::string in_flight_;

    std::string server_fingerprint_;  // under send_mutex_
    std::string last_refused_;        // the key last refused (connection thread)

    std::atomic<int> auth_result_{kAuthNoAnswer};
    std::mutex auth_mutex_;
    std::condition_variable auth_changed_;

    StatusListener listener_;           // connection thread
    SessionListener session_listener_;  // connection thread

    std::unique_ptr<MessageWorker> worker_;
    std::thread connection_thread_;
};

}  // namespace vorna::client
