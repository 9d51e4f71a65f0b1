/*
 * Keeps one ServerConnection at a time behind connection_mutex_, plus a worker thread that runs
 * posted jobs, so logon waits block neither the GUI nor the connection's receiving thread.
 * Incoming traffic arrives through the dispatch hooks: directory data goes to the parser, whose
 * tables are published as snapshots, and message parts are put together into delivery reports.
 * Status texts and reports go straight to ConsoleEvents. Credentials from an approved logon are
 * kept and replayed on every new session until the server declines them. The destructor stops the
 * connection first and then the worker.
 */
#include "manager/console_connection.hpp"

#include "client/connection/dispatch_block.hpp"
#include "client/connection/registration.hpp"
#include "common/version_description.hpp"

namespace vorna::manager {

ConsoleConnection::ConsoleConnection(client::ClientSettings settings, ConsoleEvents& events,
                                     platform::Notifier& notifier, client::TraceOutput& trace,
                                     client::ConnectionOptions options)
    : settings_(std::move(settings)),
      events_(events),
      notifier_(notifier),
      trace_(trace),
      options_(std::move(options)) {
    // The server address and the answer wait from settings and constants override whatever the
    // caller put in options.
    options_.auth_wait = kLogonAnswerWait;
    options_.server_name = settings_.server_name;
    options_.server_port = settings_.server_port;
    options_.more_servers = settings_.more_servers;
    // Started in the body, so every member is already built when the worker first runs.
    worker_ = std::thread([this] { WorkerLoop(); });
}

ConsoleConnection::~ConsoleConnection() {
    std::shared_ptr<client::ServerConnection> last;
    {
        // The connection is taken out under the lock and stopped outside it, so Current() callers
        // do not wait through Stop.
        std::lock_guard lock(connection_mutex_);
        last = std::move(connection_);
    }
    if (last) {
        last->Stop();
    }
    {
        std::lock_guard lock(jobs_mutex_);
        // Set under the jobs lock, so the worker's wait predicate sees it. Jobs still queued are
        // dropped, and a job that is running ends within one WaitWhile poll or when its call
        // returns; join waits for it.
        stopping_ = true;
    }
    jobs_changed_.notify_all();
    worker_.join();
}

std::shared_ptr<client::ServerConnection> ConsoleConnection::MakeConnection() {
    client::DispatchHooks hooks;
    // The hooks capture this, so events_ must outlive every connection made here.
    hooks.on_status = [this](const std::string& text) { events_.OnStatus(text); };
    hooks.on_report = [this](const std::string& id, const std::string& details) {
        events_.OnReport(id, details);
    };
    hooks.on_data = [this](const std::string& message) { OnData(message); };
    // Alerts addressed to this computer are not shown by the console, and nothing is
    // started for them.
    hooks.on_message = [this](const std::string& message) {
        std::optional<protocol::ReportPart> whole;
        {
            std::lock_guard lock(ignored_mutex_);
            const auto part = protocol::ParseReportPart(message);
            // A message that is not a report part is only counted, as IgnoredMessages() shows.
            if (!part) {
                ++ignored_;
                return;
            }
            // Parts build up in delivery_report_ under ignored_mutex_. The finished report is
            // taken inside the lock and handed on after the lock is released.
            if (delivery_report_.Add(*part)) {
                whole = delivery_report_.Result();
            }
        }
        if (whole) {
            events_.OnDeliveryReport(std::move(*whole));
        }
    };
    // Captures a copy of the settings, so the registration message does not reach back into this
    // object.
    auto registration = [settings = settings_] {
        VersionDescription version;
        return client::BuildRegistrationMessage(settings, version);
    };
    auto connection = std::make_shared<client::ServerConnection>(
        options_, std::move(registration), std::move(hooks), nullptr, notifier_, trace_);
    connection->SetStatusListener([this](const std::string& text) { events_.OnStatus(text); });
    // A weak_ptr, since a shared_ptr stored in the connection's own listener would keep that
    // connection alive.
    std::weak_ptr<client::ServerConnection> weak = connection;
    connection->SetSessionListener([this, weak] { OnNewSession(weak); });
    return connection;
}

void ConsoleConnection::Start() {
    // The connection is built before the lock. If one already exists, the new one is dropped
    // unstarted, so a second Start does nothing.
    auto connection = MakeConnection();
    {
        std::lock_guard lock(connection_mutex_);
        if (connection_) {
            return;
        }
        connection_ = connection;
    }
    connection->Start();
}

void ConsoleConnection::Retarget(std::string server_name, int port) {
    // The machine's pin names the machine's server; another one is checked by the key
    // this user recorded for it.
    const bool machine_server =
        server_name == settings_.server_name && port == settings_.server_port;
    options_.trust.pin = machine_server ? settings_.server_fingerprint : std::string();
    options_.server_name = std::move(server_name);
    options_.server_port = port;
    auto fresh = MakeConnection();
    std::shared_ptr<client::ServerConnection> old;
    {
        std::lock_guard lock(connection_mutex_);
        // Swapped under the lock, so Current() returns either the old connection or the new one,
        // never none.
        old = std::exchange(connection_, fresh);
    }
    // The old one stops before the new one starts: only one connection ever runs.
    if (old) {
        old->Stop();
    }
    fresh->Start();
}

std::string ConsoleConnection::ServerFingerprint() const {
    const auto current = Current();
    return current ? current->ServerFingerprint() : std::string();
}

std::shared_ptr<client::ServerConnection> ConsoleConnection::Current() const {
    std::lock_guard lock(connection_mutex_);
    return connection_;
}

bool ConsoleConnection::SendRequest(std::string_view request) {
    auto connection = Current();
    // Gives false when no connection exists yet.
    return connection && connection->Send(request);
}

bool ConsoleConnection::Connected() const {
    auto connection = Current();
    return connection && connection->Connected();
}

std::size_t ConsoleConnection::IgnoredMessages() const {
    std::lock_guard lock(ignored_mutex_);
    return ignored_;
}

void ConsoleConnection::Post(std::function<void()> job) {
    {
        std::lock_guard lock(jobs_mutex_);
        jobs_.push_back(std::move(job));
    }
    jobs_changed_.notify_one();
}

void ConsoleConnection::WorkerLoop() {
    std::unique_lock lock(jobs_mutex_);
    for (;;) {
        // Each job runs with the lock released, so Post never waits for a running job. stopping_
        // is checked before the queue, so pending jobs are discarded.
        jobs_changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
            return;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

// Polls every 50 ms and returns early once stopping_ is set, so the destructor's join is not held
// up by a long wait.
void ConsoleConnection::WaitWhile(const std::function<bool()>& condition) {
    while (condition()) {
        {
            std::lock_guard lock(jobs_mutex_);
            if (stopping_) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ConsoleConnection::RequestLogon(std::string user_name, std::string password, int attempt) {
    Post([this, user = std::move(user_name), pass = std::move(password), attempt] {
        auto connection = Current();
        // If there is no connection at all, the answer is "no answer" right away.
        int result = client::kAuthNoAnswer;
        if (connection) {
            // A connection just replaced by the one-time fields gets a moment to come up;
            // the full answer wait starts once the request is sent.
            const auto start = std::chrono::steady_clock::now();
            // Waits at most kConnectGrace from the start for the connection to come up.
            WaitWhile([&] {
                return !connection->Connected() &&
                       std::chrono::steady_clock::now() < start + kConnectGrace;
            });
            if (connection->Connected()) {
                result = connection->SendAuthRequest(user, pass);
                // The stored result is cleared after it is read, so the next request does not see
                // this answer.
                connection->ResetAuthResult();
            } else {
                // Nobody to ask: the request would be lost; the answer is "no answer" at
                // the time a lost one would give it.
                WaitWhile(
                    [&] { return std::chrono::steady_clock::now() < start + kLogonAnswerWait; });
            }
        }
        if (result == client::kAuthApproved) {
            std::lock_guard lock(credentials_mutex_);
            // Only an approved logon is stored; emplace replaces any pair kept earlier.
            credentials_.emplace(user, pass);
        }
        events_.OnLogonAnswer(attempt, result);
    });
}

void ConsoleConnection::OnNewSession(const std::weak_ptr<client::ServerConnection>& session) {
    {
        std::lock_guard lock(credentials_mutex_);
        if (!credentials_) {
            return;  // not logged on yet: the logon dialog does it
        }
    }
    // The connection thread must go on receiving: the answer arrives through it.
    Post([this, session] {
        // If the session was replaced before the job runs, the lock fails and nothing is sent.
        if (auto connection = session.lock()) {
            Relogon(connection);
        }
    });
}

void ConsoleConnection::Relogon(const std::shared_ptr<client::ServerConnection>& connection) {
    std::optional<std::pair<std::string, std::string>> credentials;
    {
        std::lock_guard lock(credentials_mutex_);
        // Copied under the lock, so the auth request below runs without holding it.
        credentials = credentials_;
    }
    if (!credentials) {
        return;
    }
    events_.OnStatus(std::string(kRelogonStatus));
    const int result = connection->SendAuthRequest(credentials->first, credentials->second);
    connection->ResetAuthResult();
    if (result == client::kAuthApproved) {
        events_.OnStatus(std::string(kRelogonDoneStatus));
        return;
    }
    if (result == client::kAuthDeclined) {
        {
            std::lock_guard lock(credentials_mutex_);
            // Declined credentials are forgotten, so later sessions do not try them again.
            credentials_.reset();
        }
        events_.OnRelogonDeclined();
        return;
    }
    // Any other result keeps the credentials, so the next new session tries again.
    events_.OnStatus(std::string(kRelogonNoAnswerStatus));
}

void ConsoleConnection::OnData(const std::string& message) {
    std::shared_ptr<const DirectoryTables> snapshot;
    bool refresh = false;
    std::vector<std::string> texts;
    {
        std::lock_guard lock(parser_mutex_);
        ParseOutcome outcome = parser_.ParseDirectoryMessage(message);
        // One text per percent step is enough for the status bar.
        for (auto& text : outcome.status_texts) {
            // last_progress_ outlives this call, so a text that repeats the last one is dropped
            // even when it arrives in a later message.
            if (text != last_progress_) {
                last_progress_ = text;
                texts.push_back(std::move(text));
            }
        }
        if (outcome.publish || outcome.refresh) {
            // A copy of the tables is taken while the parser is locked, so receivers get a fixed
            // snapshot while parsing goes on.
            snapshot = std::make_shared<const DirectoryTables>(parser_.Tables());
            refresh = outcome.refresh;
        }
    }
    // Events are raised after the parser lock is released.
    for (auto& text : texts) {
        events_.OnStatus(std::move(text));
    }
    if (snapshot) {
        events_.OnDirectory(std::move(snapshot), refresh);
    }
}

}  // namespace vorna::manager
