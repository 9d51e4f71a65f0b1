/*
 * Reports the server's state to the service manager through the notify callback: a STATUS line
 * built from connection counts and the last alert, plus WATCHDOG pings. Start runs a first Tick,
 * and each Tick pings, recounts the table, sends the status and rearms the timer, all on the
 * io_context's loop. NoteAlert reuses the last Tick's counts, and Stop cancels the timer.
 */
#include "server/core/service_status.hpp"

#include "server/core/trace.hpp"

#include <algorithm>

namespace vorna::server {

// An approved Manager counts as a manager; any other entry counts as an agent only when it has a
// guid.
ConnectionCounts CountConnections(const ConnectionTable& table) {
    ConnectionCounts counts;
    for (const auto& entry : table.Entries()) {
        if (entry->approved && entry->kind == ConnectionKind::Manager) {
            ++counts.managers;
        } else if (!entry->guid.empty()) {
            ++counts.agents;
        }
    }
    return counts;
}

std::string FormatServiceStatus(const ConnectionCounts& counts, std::string_view last_alert,
                                std::string_view last_alert_time) {
    // Example: 3 agents and 1 manager with no alert give "STATUS=3 agents connected, 1 managers
    // logged on; no alert since the start".
    std::string status = "STATUS=" + std::to_string(counts.agents) + " agents connected, " +
                         std::to_string(counts.managers) + " managers logged on; ";
    if (last_alert.empty()) {
        status += "no alert since the start";
    } else {
        status += "last alert ";
        status += last_alert;
        status += " at ";
        status += last_alert_time;
    }
    return status;
}

ServiceStatusReporter::ServiceStatusReporter(asio::io_context& io, const ConnectionTable& table,
                                             Notify notify,
                                             std::optional<std::chrono::microseconds> watchdog,
                                             std::chrono::milliseconds refresh)
    : timer_(io), table_(table), notify_(std::move(notify)), watchdog_(watchdog), period_(refresh) {
    if (watchdog_) {
        // Half the interval: one late turn of a busy loop must not cost a restart.
        const auto half = std::chrono::duration_cast<std::chrono::milliseconds>(*watchdog_ / 2);
        // Example: a 4 s watchdog gives a 2 s period under the 5 s default refresh; a 20 s one
        // leaves 5 s. The 1 ms floor keeps the period above zero.
        period_ = std::min(period_, std::max(half, std::chrono::milliseconds(1)));
    }
}

void ServiceStatusReporter::Start() {
    started_ = true;
    // Clearing stopped_ lets Start resume after a Stop.
    stopped_ = false;
    Tick();
}

void ServiceStatusReporter::Stop() {
    stopped_ = true;
    timer_.cancel();
}

void ServiceStatusReporter::NoteAlert(const std::string& message_id) {
    last_alert_ = message_id;
    last_alert_time_ = TraceTimeStamp(std::chrono::system_clock::now()).substr(0, 19);
    if (started_ && !stopped_) {
        SendStatus();  // with the counts of the last tick: an alert costs no table scan
    }
}

void ServiceStatusReporter::SendStatus() {
    std::string status = FormatServiceStatus(counts_, last_alert_, last_alert_time_);
    // A status equal to the last one sent is not sent again.
    if (status != last_status_) {
        notify_(status);
        last_status_ = std::move(status);
    }
}

void ServiceStatusReporter::Tick() {
    if (stopped_) {
        return;
    }
    // The ping proves the loop turns: it is sent from here, never from another thread.
    if (watchdog_) {
        notify_("WATCHDOG=1");
    }
    counts_ = CountConnections(table_);
    SendStatus();
    Schedule();
}

void ServiceStatusReporter::Schedule() {
    timer_.expires_after(period_);
    // The handler captures this, so the reporter must outlive the wait; a wait cancelled by Stop
    // completes with an error and ends the cycle.
    timer_.async_wait([this](const std::error_code& error) {
        if (!error) {
            Tick();
        }
    });
}

}  // namespace vorna::server
