// The console's side of the wire, without widgets: the client connection of the agent's
// library (on its own threads), the directory copy, and the logon requests, which wait
// for their answer on a worker thread so the GUI never does. Everything the GUI must see
// leaves through ConsoleEvents, called from those threads with whole values.
//
// Once a logon was approved the credentials are kept in memory (never written) and sent
// again on every new session, since a reconnected console is a new, unapproved client to
// the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "client/connection/client_settings.hpp"
#include "client/connection/server_connection.hpp"
#include "client/connection/trace_output.hpp"
#include "manager/directory_parser.hpp"
#include "manager/request_sender.hpp"
#include "platform/notice.hpp"
#include "protocol/delivery_forms.hpp"

namespace vorna::manager {

inline constexpr std::string_view kRelogonStatus = "Connection restored; logging on again...";
inline constexpr std::string_view kRelogonDoneStatus = "Logged on again.";
inline constexpr std::string_view kRelogonNoAnswerStatus =
    "The server did not answer the logon; trying again at the next connection.";

// A logon waits this long for its answer once the request is out (a directory or PAM
// check may take 4-5 s), after at most kConnectGrace for a connection not up yet.
inline constexpr std::chrono::milliseconds kLogonAnswerWait{5000};
inline constexpr std::chrono::milliseconds kConnectGrace{1000};

class ConsoleEvents {
  public:
    virtual ~ConsoleEvents() = default;
    virtual void OnStatus(std::string text) = 0;
    // A copy of the tables; `refresh` asks for RefreshAllPages.
    virtual void OnDirectory(std::shared_ptr<const DirectoryTables> tables, bool refresh) = 0;
    virtual void OnReport(std::string report_id, std::string details) = 0;
    // The answer to RequestLogon `attempt`: 1 approved, 0 declined, -1 no answer.
    virtual void OnLogonAnswer(int attempt, int result) = 0;
    // A logon again after a reconnect was declined: the person must log on anew.
    virtual void OnRelogonDeclined() = 0;
    // A whole report of who has (not) seen an alert, joined from its parts.
    virtual void OnDeliveryReport(protocol::ReportPart /*report*/) {}
};

class ConsoleConnection : public RequestSender {
  public:
    ConsoleConnection(client::ClientSettings settings, ConsoleEvents& events,
                      platform::Notifier& notifier, client::TraceOutput& trace,
                      client::ConnectionOptions options = {});
    ~ConsoleConnection() override;
    ConsoleConnection(const ConsoleConnection&) = delete;
    ConsoleConnection& operator=(const ConsoleConnection&) = delete;

    void Start();
    // The one-time "Log on to" and "Port" fields: a new connection to that server
    // replaces the running one (the settings store is not written).
    void Retarget(std::string server_name, int port);
    // SendAuthRequest on the worker; the answer comes through OnLogonAnswer.
    void RequestLogon(std::string user_name, std::string password, int attempt);

    bool SendRequest(std::string_view request) override;

    const client::ClientSettings& Settings() const { return settings_; }
    bool Connected() const;
    // Messages that were neither answers, status, reports nor directory data (alerts
    // addressed to this computer, the welcome): the console acts on none of them.
    std::size_t IgnoredMessages() const;

    // The key of the server the current connection verified; empty before (or plaintext).
    std::string ServerFingerprint() const;

  private:
    std::shared_ptr<client::ServerConnection> Current() const;
    std::shared_ptr<client::ServerConnection> MakeConnection();
    void Post(std::function<void()> job);
    void WorkerLoop();
    // Polls on the worker until `condition` is false or the console ends.
    void WaitWhile(const std::function<bool()>& condition);
    void OnData(const std::string& message);
    void OnNewSession(const std::weak_ptr<client::ServerConnection>& session);
    void Relogon(const std::shared_ptr<client::ServerConnection>& connection);

    client::ClientSettings settings_;
    ConsoleEvents& events_;
    platform::Notifier& notifier_;
    client::TraceOutput& trace_;
    client::ConnectionOptions options_;

    mutable std::mutex connection_mutex_;
    std::shared_ptr<client::ServerConnection> connection_;

    std::mutex parser_mutex_;
    DirectoryParser parser_;
    std::string last_progress_;

    mutable std::mutex credentials_mutex_;
    std::optional<std::pair<std::string, std::string>> credentials_;

    mutable std::mutex ignored_mutex_;
    std::size_t ignored_ = 0;
    protocol::ReportAssembler delivery_report_;  // under ignored_mutex_

    std::mutex jobs_mutex_;
    std::condition_variable jobs_changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace vorna::manager
