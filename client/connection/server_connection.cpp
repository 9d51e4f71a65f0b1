/*
 * Keeps a connection to one of a list of servers on its own thread running an asio io_context:
 * each attempt opens a socket, resolves the name, connects, runs TLS and the key check when
 * configured, then opens a session with greeting, identity and registration. Received bytes are
 * cut into messages for a bounded worker, and reading pauses while it is full. Every failure
 * closes the socket, moves to the next server and retries after a wait. Send may be called from
 * any thread; the outgoing queue, live flag, session number and fingerprint sit under send_mutex_,
 * and writes run one at a time on the io thread.
 */
#include "client/connection/server_connection.hpp"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "client/connection/connection_status.hpp"
#include "common/message_forms.hpp"

#include <openssl/ssl.h>

namespace vorna::client {

namespace proto = vorna::protocol;

ServerConnection::ServerConnection(ConnectionOptions options, RegistrationBuilder registration,
                                   DispatchHooks hooks, const EventWriter* events,
                                   platform::Notifier& notifier, TraceOutput& trace)
    : options_(std::move(options)),
      registration_(std::move(registration)),
      hooks_(std::move(hooks)),
      events_(events),
      notifier_(notifier),
      trace_(trace),
      socket_(io_),
      resolver_(io_),
      wait_timer_(io_),
      refresh_timer_(io_) {
    // The handler runs on the worker thread and after each message wakes SendAuthRequest;
    // notifying under auth_mutex_ keeps the wake from slipping between the waiter's check and its
    // sleep.
    worker_ = std::make_unique<MessageWorker>(
        options_.message_queue_limit,
        [this](const std::string& message) {
            DispatchBlock(message, hooks_, auth_result_);
            std::lock_guard lock(auth_mutex_);
            auth_changed_.notify_all();
        },
        // The queue has room again: the connection thread goes on cutting and reading.
        [this] { asio::post(io_, [this] { ResumeAfterSpace(); }); });
}

ServerConnection::~ServerConnection() {
    Stop();
}

void ServerConnection::Start() {
    // A second Start while the thread exists does nothing.
    if (connection_thread_.joinable()) {
        return;
    }
    connection_thread_ = std::thread([this] { ConnectionThread(); });
}

void ServerConnection::Stop() {
    // Stopping the context ends run() on the connection thread so the join returns; the socket is
    // closed and the worker destroyed only after that, when no io handler can still use them.
    io_.stop();
    if (connection_thread_.joinable()) {
        connection_thread_.join();
    }
    {
        std::lock_guard lock(send_mutex_);
        live_ = false;
        outbound_.clear();
        outbound_bytes_ = 0;
    }
    std::error_code ignored;
    Socket().close(ignored);
    worker_.reset();
}

ServerConnection::tcp::socket& ServerConnection::Socket() {
    // With TLS the plain socket_ is not the one in use; the stream's lower socket is what gets
    // opened, connected and closed.
    return tls_stream_ ? tls_stream_->next_layer() : socket_;
}

std::string ServerConnection::ServerFingerprint() const {
    std::lock_guard lock(send_mutex_);
    return server_fingerprint_;
}

void ServerConnection::SetStatusListener(StatusListener listener) {
    // The listener is swapped on the io thread, where Status reads it, so no lock guards it;
    // before Start the swap waits until the context runs.
    asio::post(
        io_, [this, listener = std::move(listener)]() mutable { listener_ = std::move(listener); });
}

void ServerConnection::SetSessionListener(SessionListener listener) {
    asio::post(io_, [this, listener = std::move(listener)]() mutable {
        session_listener_ = std::move(listener);
    });
}

bool ServerConnection::Connected() const {
    std::lock_guard lock(send_mutex_);
    return live_;
}

const std::string& ServerConnection::ServerName() const {
    // server_index_ 0 is the configured server; 1 and up pick more_servers entries, so index 2
    // means more_servers[1].
    return server_index_ == 0 ? options_.server_name
                              : options_.more_servers[server_index_ - 1].name;
}

int ServerConnection::ServerPort() const {
    return server_index_ == 0 ? options_.server_port
                              : options_.more_servers[server_index_ - 1].port;
}

void ServerConnection::NextServer() {
    if (options_.more_servers.empty()) {
        return;
    }
    // With two more servers the index cycles 0, 1, 2, 0; with none it stays on the first server.
    server_index_ = (server_index_ + 1) % (options_.more_servers.size() + 1);
    trace_.Write("Next server: " + ServerName() + ":" + std::to_string(ServerPort()) + "\n");
}

void ServerConnection::Status(const std::string& text) {
    trace_.Write(text + "\n");
    if (listener_) {
        listener_(text);
    }
}

void ServerConnection::Event(unsigned id) {
    if (events_ != nullptr) {
        // Losing the server means alerts cannot arrive: worth a warning, not a note.
        const auto type = id == client_event::kDisconnected ? platform::EventType::Warning
                                                            : platform::EventType::Information;
        events_->WriteEvent(type, id, {ServerName(), std::to_string(ServerPort())});
    }
}

void ServerConnection::ConnectionThread() {
    // The work guard keeps run() going even when nothing is pending, until Stop stops the context.
    auto guard = asio::make_work_guard(io_);
    asio::post(io_, [this] { ConnectOnce(); });
    // The refresh timer is armed once here and rearms itself independently of sessions; a refresh
    // while no session is live is refused by Send.
    RefreshAfterInterval();
    io_.run();
}

void ServerConnection::WaitThen(int waits, std::function<void()> then) {
    // One timer serves every retry, so setting a new expiry cancels any pending wait, whose
    // handler then sees an error and does not call its continuation.
    wait_timer_.expires_after(options_.retry_wait * waits);
    wait_timer_.async_wait([then = std::move(then)](const std::error_code& error) {
        if (!error) {
            then();
        }
    });
}

int ServerConnection::NextUnresolvedWait() {
    // 1, 2, 4, ... waits, at most a minute's worth: a name that does not resolve now
    // rarely does a second later.
    const int waits = 1 << std::min(unresolved_waits_, 6);
    ++unresolved_waits_;
    return std::min(waits, 60);
}

void ServerConnection::ConnectOnce() {
    std::error_code error;
    // The previous session's socket is closed first; the error from this close is not checked.
    Socket().close(error);
    if (options_.tls) {
        // A TLS stream cannot be used again once it has been shut: one per session.
        tls_stream_ = std::make_unique<asio::ssl::stream<tcp::socket>>(io_, *options_.tls);
    }
    // Only IPv4 is opened and resolved.
    Socket().open(tcp::v4(), error);
    if (error) {
        trace_.Write("No socket could be made: " + error.message() + "\n");
        // Once until a socket can be made again, not every second.
        if (!socket_notice_shown_) {
            socket_notice_shown_ = true;
            notifier_.Show({std::string(kSocketNoticeCaption), std::string(kSocketNoticeText),
                            platform::NoticeIcon::Error});
        }
        WaitThen(1, [this] { ConnectOnce(); });
        return;
    }
    // A working socket rearms the notice, so the next failure to get a socket shows it again.
    socket_notice_shown_ = false;
    Status(std::string(kStatusSocketEstablished));
    if (ServerName().empty()) {
        // Installed but never told its server: one clear line, then ever longer waits.
        if (unresolved_waits_ == 0) {
            trace_.Write(std::string(kNoServerSetText) + "\n");
        }
        std::error_code ignored;
        socket_.close(ignored);
        NextServer();
        WaitThen(NextUnresolvedWait(), [this] { ConnectOnce(); });
        return;
    }
    trace_.Write("Calling gethostbyname with " + ServerName() + "\n");
    resolver_.async_resolve(
        tcp::v4(), ServerName(), "",
        [this](const std::error_code& e, const tcp::resolver::results_type& results) {
            OnResolved(e, results);
        });
}

void ServerConnection::OnResolved(const std::error_code& error,
                                  const tcp::resolver::results_type& results) {
    // An empty result with no error is handled like a failure, so the first entry used below
    // always exists.
    if (error || results.empty()) {
        if (error == asio::error::host_not_found) {
            trace_.Write("Host not found\n");
        } else if (error == asio::error::no_data) {
            trace_.Write("No data record found\n");
        } else {
            trace_.Write("Function failed with error: " + std::to_string(error.value()) + "\n");
        }
        std::error_code ignored;
        Socket().close(ignored);
        NextServer();
        // With other servers to try, the next one at once; alone, ever longer waits.
        WaitThen(options_.more_servers.empty() ? NextUnresolvedWait() : 1,
                 [this] { ConnectOnce(); });
        return;
    }
    // A name that resolves resets the back-off, so a later failure starts again at one wait.
    unresolved_waits_ = 0;
    const auto& first = *results.begin();
    trace_.Write("Function returned:\n\tOfficial name: " + first.host_name() +
                 "\n\tAddress type: AF_INET\n\tAddress length: 4\n");
    Status(AttemptingStatus(ServerName(), ServerPort()));
    // A stored port outside 0 to 65535 is treated as a failed connect rather than narrowed to a
    // wrong port; 70000 would otherwise become 4464.
    if (ServerPort() < 0 || ServerPort() > 65535) {
        OnConnected(asio::error::invalid_argument);
        return;
    }
    const tcp::endpoint target(first.endpoint().address(),
                               static_cast<unsigned short>(ServerPort()));
    // Only the first resolved address is tried.
    Socket().async_connect(target, [this](const std::error_code& e) { OnConnected(e); });
}

void ServerConnection::OnConnected(const std::error_code& error) {
    if (error) {
        std::error_code ignored;
        Socket().close(ignored);
        Status(std::string(kStatusAttemptFailed));
        NextServer();
        WaitThen(2, [this] { ConnectOnce(); });
        return;
    }
    // A false result only traces; the session goes on without that detection.
    if (!platform::DetectLostPath(Socket().native_handle(), options_.lost_path)) {
        trace_.Write("A silent server cannot be detected on this connection.\n");
    }
    if (!tls_stream_) {
        StartSession();
        return;
    }
    // Trust settings, the server name and options_.sessions are applied to the TLS handle before
    // the handshake starts.
    PrepareClientSession(tls_stream_->native_handle(), options_.trust, ServerName(),
                         options_.sessions.get());
    tls_stream_->async_handshake(asio::ssl::stream_base::client,
                                 [this](const std::error_code& e) { OnHandshake(e); });
}

void ServerConnection::OnHandshake(const std::error_code& error) {
    SSL* ssl = tls_stream_->native_handle();
    // Without a completed handshake there is no key: presented stays empty and CA verification
    // counts as failed.
    const std::string presented = error ? std::string() : ServerKeyFingerprint(ssl);
    const bool ca_verified = !error && CertificateAuthorityVerified(ssl, options_.trust);
    // With a CA file configured, even a failed handshake goes on to the trust decision, which then
    // sees no key and no CA verification.
    if (error && options_.trust.ca_file.empty()) {
        // No TLS at all (an old server, or not a server): an attempt that failed.
        trace_.Write("TLS handshake failed: " + error.message() + "\n");
        std::error_code ignored;
        Socket().close(ignored);
        Status(std::string(kStatusAttemptFailed));
        NextServer();
        WaitThen(2, [this] { ConnectOnce(); });
        return;
    }
    const TrustDecision decision = DecideServerTrust(
        options_.trust, ca_verified, presented, options_.known_servers, ServerName(), ServerPort());
    if (!decision.Accepted()) {
        // Possibly an impostor: nothing it sends is read, shown or acknowledged.
        const std::string text = RefusedServerText(presented, decision.trusted);
        trace_.Write(text + "\n");
        // Once per key: an impostor that stays must not flood the event log.
        if (events_ != nullptr && presented != last_refused_) {
            last_refused_ = presented;
            events_->WriteEvent(
                platform::EventType::Error, client_event::kServerKeyRefused,
                {ServerName(), std::to_string(ServerPort()),
                 presented.empty() ? std::string("(none)") : presented, decision.trusted},
                {});
        }
        std::error_code ignored;
        Socket().close(ignored);
        Status(text);
        NextServer();
        WaitThen(2, [this] { ConnectOnce(); });
        return;
    }
    // A key accepted on first use is traced and logged as a warning.
    if (decision.verdict == TrustVerdict::kFirstUse) {
        trace_.Write("Trusting the server's key on first use: " + presented + "\n");
        if (events_ != nullptr) {
            events_->WriteEvent(platform::EventType::Warning, client_event::kServerKeyFirstUse,
                                {ServerName(), std::to_string(ServerPort()), presented}, {});
        }
    }
    {
        std::lock_guard lock(send_mutex_);
        // Recorded under the send lock because ServerFingerprint reads it from other threads; a
        // plain connection never reaches this and leaves the last value in place.
        server_fingerprint_ = presented;
    }
    StartSession();
}

void ServerConnection::StartSession() {
    Event(client_event::kConnected);
    Status(ReadyStatus(ServerName(), ServerPort()));
    // Greeting, identity and registration go out first and in this order, each whole:
    // queued together before any other sender can reach the new socket.
    const std::string registration = registration_();
    {
        std::lock_guard lock(send_mutex_);
        live_ = true;
        // Bumping the session number makes write handlers posted for an earlier socket return
        // without writing.
        ++session_;
        for (std::string_view opening :
             {proto::kGreeting, proto::kClientIdentityLine, std::string_view(registration)}) {
            outbound_.emplace_back(opening);
            outbound_bytes_ += opening.size();
        }
        // writing_ is set here so a Send in between only queues and does not post a second writer.
        writing_ = true;
        asio::post(io_, [this, session = session_] { WriteNext(session); });
    }
    if (session_listener_) {
        session_listener_();
    }
    // Leftover bytes and a held message from the last session are dropped so they are not read as
    // part of the new one.
    framer_.Clear();
    held_.reset();
    reading_paused_ = false;
    ReadMore();
}

void ServerConnection::ReadMore() {
    auto done = [this](const std::error_code& e, std::size_t n) { OnReceived(e, n); };
    if (tls_stream_) {
        tls_stream_->async_read_some(asio::buffer(receive_buffer_), done);
    } else {
        socket_.async_read_some(asio::buffer(receive_buffer_), done);
    }
}

void ServerConnection::OnReceived(const std::error_code& error, std::size_t count) {
    // Any read error or a zero-byte read ends the session.
    if (error || count == 0) {
        EndSession();
        return;
    }
    trace_.Write("\n" + std::string(72, '=') + "\nRecv'd: " + std::to_string(count) + " \n");
    framer_.Append(std::string_view(receive_buffer_.data(), count));
    PumpMessages();
}

void ServerConnection::ResumeAfterSpace() {
    // Only a pause still in effect on an open socket resumes; after EndSession has cleared it, a
    // late callback does nothing.
    if (reading_paused_ && Socket().is_open()) {
        reading_paused_ = false;
        PumpMessages();
    }
}

void ServerConnection::PumpMessages() {
    // A message held back when the queue was full goes first, keeping arrival order; if there is
    // still no room, reading stays paused.
    if (held_ && !worker_->TryPush(*held_)) {
        reading_paused_ = true;
        return;
    }
    held_.reset();
    std::string message;
    for (;;) {
        const auto result = framer_.Next(message);
        if (result == proto::MessageFramer::Result::kMessage) {
            if (!worker_->TryPush(message)) {
                // The worker is behind: the socket holds the rest until it has room.
                held_ = std::move(message);
                reading_paused_ = true;
                return;
            }
            continue;
        }
        // An over-long message is skipped and framing goes on with what follows.
        if (result == proto::MessageFramer::Result::kOverflow) {
            trace_.Write("A message longer than " + std::to_string(framer_.Bound()) +
                         " bytes was dropped.\n");
            continue;
        }
        // Any other result ends the loop and another read is started.
        break;
    }
    // No read is started while paused; ResumeAfterSpace reruns this loop, which then issues the
    // read.
    ReadMore();
}

void ServerConnection::EndSession() {
    trace_.Write(std::string(kStatusDisconnected));
    Event(client_event::kDisconnected);
    Status(std::string(kStatusDisconnected));
    {
        std::lock_guard lock(send_mutex_);
        // live_ false makes Send refuse and any pending WriteNext return until StartSession sets
        // it again.
        live_ = false;
        outbound_.clear();
        outbound_bytes_ = 0;
        writing_ = false;
    }
    std::error_code ignored;
    Socket().close(ignored);
    framer_.Clear();
    held_.reset();
    reading_paused_ = false;
    NextServer();
    WaitThen(2, [this] { ConnectOnce(); });
}

bool ServerConnection::Send(std::string_view message) {
    std::lock_guard lock(send_mutex_);
    // An empty message is refused, as is any message while no session is live.
    if (!live_ || message.empty()) {
        return false;
    }
    // The limit counts bytes queued but not yet handed to a write, since the message in flight was
    // already subtracted; with a limit of 1000 and 900 queued, a 200-byte message is refused.
    if (outbound_bytes_ + message.size() > options_.send_queue_limit) {
        trace_.Write("The server does not take what is sent; a message was dropped.\n");
        return false;
    }
    outbound_.emplace_back(message);
    outbound_bytes_ += message.size();
    if (!writing_) {
        writing_ = true;
        asio::post(io_, [this, session = session_] { WriteNext(session); });
    }
    return true;
}

void ServerConnection::WriteNext(std::uint64_t session) {
    {
        std::lock_guard lock(send_mutex_);
        // A writer from an earlier session stops here rather than write to the new socket.
        if (session != session_ || !live_) {
            return;
        }
        if (outbound_.empty()) {
            writing_ = false;
            return;
        }
        // in_flight_ is a member so its buffer outlives the asynchronous write; only one write is
        // in flight at a time because the next starts from this one's completion.
        in_flight_ = std::move(outbound_.front());
        outbound_.pop_front();
        outbound_bytes_ -= in_flight_.size();
    }
    auto written = [this, session](const std::error_code& error, std::size_t) {
        if (error) {
            // The receive side sees the loss and ends the session.
            std::lock_guard lock(send_mutex_);
            // A completion from an old session must not clear the new session's queue.
            if (session == session_) {
                writing_ = false;
                outbound_.clear();
                outbound_bytes_ = 0;
            }
            return;
        }
        WriteNext(session);
    };
    if (tls_stream_) {
        asio::async_write(*tls_stream_, asio::buffer(in_flight_), written);
    } else {
        asio::async_write(socket_, asio::buffer(in_flight_), written);
    }
}

bool ServerConnection::SendRegistration() {
    // Returns false while no session is live, so a refresh between sessions is dropped.
    return Send(registration_());
}

void ServerConnection::RefreshAfterInterval() {
    // Every connection opens with a registration; the timer's first one follows a whole
    // interval after the start, not on the heels of that one.
    refresh_timer_.expires_after(options_.refresh_interval);
    // Only a wait that ends in an error stops the cycle; each completed one sends and rearms.
    refresh_timer_.async_wait([this](const std::error_code& error) {
        if (!error) {
            SendRegistration();
            RefreshAfterInterval();
        }
    });
}

int ServerConnection::SendAuthRequest(std::string_view user_name, std::string_view password) {
    // A user name or password the protocol builder cannot encode gives no request and no answer.
    const auto request = proto::BuildAuthRequest(user_name, password);
    if (!request) {
        trace_.Write("The user name or password cannot be sent in a logon request.\n");
        return kAuthNoAnswer;
    }
    // The result is reset before sending so an answer left from an earlier request is not taken
    // for this one.
    auth_result_ = kAuthNoAnswer;
    // Send's result is not checked; with no live session nothing goes out and the wait runs until
    // auth_wait passes.
    Send(*request);
    std::unique_lock lock(auth_mutex_);
    // This blocks the calling thread; called from the io or worker thread it can only time out, as
    // those threads deliver the answer.
    auth_changed_.wait_for(lock, options_.auth_wait,
                           [this] { return auth_result_.load() != kAuthNoAnswer; });
    // Still kAuthNoAnswer when the wait timed out.
    return auth_result_.load();
}

}  // namespace vorna::client
