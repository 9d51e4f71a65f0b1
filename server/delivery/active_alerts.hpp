// Alerts that are still on screens: kept until their time is up or a clear ends them,
// with whom each was meant for and how far it got with each of them. Agents that connect
// or register while an alert is active receive it with the time left; an agent that
// reported no user session gets it again when it registers again (a logon). Ended
// alerts keep their reports for a while.
//
// The one place other parts (the console, the sender, an HTTP front) ask: List, Report
// and EndAll. Lives on the event loop thread; every member is called there.
#pragma once

#include "server/core/connection_table.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/active_alert_store.hpp"
#include "server/delivery/recipient_book.hpp"
#include "server/directory/zone_loader.hpp"

#include <asio/io_context.hpp>
#include <asio/system_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorna::server {

// How long an alert request stays on a screen: nullopt for requests that put nothing on
// one (a silent test, the clear command).
std::optional<std::chrono::seconds> TimeOnScreen(std::string_view request);
// The clear command: a broadcast or balloon with AlertTimer 0.
bool IsClearRequest(std::string_view request);
// The request marks an exercise.
bool IsExercise(std::string_view request);
// The request with its AlertTimer value replaced by `seconds`.
std::string WithTimer(std::string_view request, long long seconds);

// Who an alert is meant for, as the broadcast engine read it from the request.
struct ActiveAlertTargets {
    bool to_everybody = false;
    bool self = true;
    std::string sender_guid;
    std::vector<std::string> members;
    SubnetZoneTable subnets;
};

// How an alert ended, for the audit trail.
struct AlertEnd {
    std::string message_id;
    std::string how;  // "expired" or "cleared"
    bool exercise = false;
    RecipientCounts counts;
};

struct ActiveAlertSummary {
    std::string message_id;
    bool exercise = false;
    std::chrono::system_clock::time_point deadline;
    RecipientCounts counts;
};

struct AlertReport {
    std::string message_id;
    bool active = false;
    bool exercise = false;
    std::string details;  // header and one line per recipient
};

class ActiveAlerts {
  public:
    using Clock = std::chrono::system_clock;
    using EndListener = std::function<void(const AlertEnd&)>;
    // Ended alerts whose reports are kept.
    static constexpr std::size_t kEndedKept = 32;

    ActiveAlerts(asio::io_context& io, asio::thread_pool& workers, platform::RegistryStore& store,
                 const ConnectionTable& table, const Trace& trace);
    ~ActiveAlerts();
    ActiveAlerts(const ActiveAlerts&) = delete;
    ActiveAlerts& operator=(const ActiveAlerts&) = delete;

    // Told when an active alert ends (its time is up, or a clear), with the counts.
    void SetEndListener(EndListener on_end) { on_end_ = std::move(on_end); }

    // Reads the known clients and the alerts still active from the store (at start,
    // before the loop runs).
    void Load();

    // A new alert: its handle for NoteSent during the fan-out, or nullptr when the
    // request puts nothing on screens.
    struct Alert;
    Alert* Begin(const std::string& message_id, std::string_view request,
                 ActiveAlertTargets selection);
    void NoteSent(Alert& alert, const SocketInformation& connection);
    // The fan-out is done: the alert goes into the store.
    void Started(Alert& alert);

    // A registration: remember the client, and hand it what it has not seen yet.
    void NoteRegistration(SocketInformation& connection);
    // Any block: an acknowledgement (shown) or an outcome (failed, no session).
    void NoteStatus(const SocketInformation& connection, std::string_view block);

    // Ends every active alert (a clear command): those who had it are marked cleared.
    void EndAll();
    // The server is stopping: every active alert's recipient states go into the store,
    // so the report after a restart still knows who has seen it.
    void StoreStates();

    std::vector<ActiveAlertSummary> List() const;
    // An empty id asks for the latest alert.
    std::optional<AlertReport> Report(std::string_view message_id) const;
    std::size_t ActiveCount() const { return active_.size(); }

  private:
    Alert& Make(StoredAlert stored);
    void Arm(std::list<Alert>::iterator alert);
    void End(std::list<Alert>::iterator alert, std::string_view how);
    // The alert with its time left to one connection; false when nothing was left.
    bool Deliver(Alert& alert, std::uint32_t index, SocketInformation& connection,
                 Clock::time_point now);
    const Alert* FindAlert(std::string_view message_id) const;

    asio::io_context& io_;
    const ConnectionTable& table_;
    const Trace& trace_;
    EndListener on_end_;
    ActiveAlertStore store_;
    platform::RegistryStore& directory_;
    ClientDirectory clients_;  // every client ever seen, by number
    std::list<Alert> active_;
    std::list<Alert> ended_;  // newest last
    std::string latest_;
};

struct ActiveAlerts::Alert {
    explicit Alert(asio::io_context& io) : timer(io) {}
    StoredAlert stored;
    bool exercise = false;
    RecipientBook book;
    asio::system_timer timer;
    bool ended = false;
};

}  // namespace vorna::server
