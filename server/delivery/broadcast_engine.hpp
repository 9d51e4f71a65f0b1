// Delivery of one alert: stamps the MessageID, picks the recipients among the open
// connections (everybody, members of the named zones, addresses in the named subnet
// zones, with or without the sender's own computer), queues the wrapped alert to each
// of them once, tells the managers the result, collects the acknowledgement report and
// hands the text to the text file and the e-mail broadcast on the worker pool.
#pragma once

#include "common/server_settings.hpp"
#include "platform/notice.hpp"
#include "platform/registry.hpp"
#include "server/core/audit_event.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatch_targets.hpp"
#include "server/core/trace.hpp"
#include "server/delivery/acknowledgement_report.hpp"
#include "server/delivery/active_alerts.hpp"
#include "server/delivery/broadcast_state.hpp"
#include "server/delivery/text_file_output.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server {

struct BroadcastEngineOptions {
    // How long acknowledgements are collected before the report goes out.
    std::chrono::milliseconds report_delay{5000};
    // Checks the text file account's password; empty: the PAM service "vorna".
    AccountCheck account_check;
    // Time limit of each step of an SMTP dialogue.
    std::chrono::milliseconds mail_step_limit{std::chrono::seconds(60)};
    // Told of every alert once it went out: its MessageID, the request and the serials
    // of the connections it was queued to (for those who keep track of alerts).
    std::function<void(const std::string& message_id, std::string_view block,
                       const std::vector<std::uint64_t>& recipients)>
        on_sent{};
    // Records every alert accepted (one event per alert); none: no audit trail.
    AuditSink audit = {};
};

// Who gets an alert: the zone members, the subnet zones, everybody, and whether the
// sender's own computer does.
struct AlertSelection {
    int broadcast_flag = 1;
    int self_flag = 1;
    SubnetZoneTable subnet_zones;
    MemberTable members;
};

// An alert as this server accepted it, for servers that share its work.
struct AcceptedAlert {
    std::string message_id;
    std::string block;  // the request as it came
    std::string sender_guid;
    bool reported = false;  // whether a report is collected for it
    int broadcast_flag = 1;
    int self_flag = 1;
    SubnetZoneTable subnet_zones;
};

// Lives on the event loop thread. The worker pool, the notifier and the trace must
// outlive every job handed to the pool (join the pool first).
class BroadcastEngine : public AlertService {
  public:
    BroadcastEngine(asio::io_context& io, asio::thread_pool& workers, const ConnectionTable& table,
                    const Trace& trace, platform::RegistryStore& store,
                    platform::Notifier& notifier, const ServerSettings& settings,
                    BroadcastEngineOptions options = {});

    // AlertService
    void NoteAcknowledgement(const SocketInformation& connection, std::string_view block) override;
    void BroadcastAlert(const SocketInformation& sender, std::string_view block) override;
    void NoteRegistration(SocketInformation& connection) override;
    void AnswerReportRequest(SocketInformation& connection, std::string_view block) override;

    // Alerts still on screens and the reports of who has seen them.
    ActiveAlerts& Active() { return active_; }
    const ActiveAlerts& Active() const { return active_; }

    // Told of every alert this server accepted, once it is fanned out here.
    void SetAcceptedListener(std::function<void(const AcceptedAlert&)> listener) {
        accepted_listener_ = std::move(listener);
    }
    // An alert another server accepted: its recipients among these connections get it
    // under the other server's MessageID; with `forward` each acknowledgement's report
    // line goes there instead of into a report here. Leaves this server's kept flags,
    // subnet zones and sequence alone.
    void DeliverRelayedAlert(const AcceptedAlert& alert, ReportLineForwarder forward);
    // Report lines that other servers' clients sent for an alert accepted here.
    void AddRelayedReportLines(const std::string& message_id, std::string_view lines) {
        reports_.AddLines(message_id, lines);
    }

    const BroadcastState& State() const { return state_; }
    // The server is stopping: the e-mail run under way ends at its next step and queued
    // runs mail nobody. Thread-safe.
    void Stop() { stop_.request_stop(); }

    // Reports still collecting acknowledgements.
    std::size_t OpenReports() const { return reports_.OpenCount(); }

  private:
    // The zone and subnet selection of this alert; updates the kept flags and subnets.
    MemberTable ReadSelection(std::string_view block);
    bool IsRecipient(const SocketInformation& target, std::size_t position,
                     const AlertSelection& selection) const;
    void AuditAlert(const SocketInformation& sender, std::string_view block,
                    const std::string& message_id, int connections) const;
    struct FanOutResult {
        int success_count = 0;
        long last_result = 0;
        std::vector<std::uint64_t> recipients;  // filled when asked for
    };
    FanOutResult FanOut(const AlertSelection& selection, std::string_view sender_guid,
                        const SharedMessage& wrapped, bool collect_recipients,
                        ActiveAlerts::Alert* active = nullptr);
    void StartTextFile();
    void StartEmail();

    // Text file runs one after another, so the file ends with the latest alert.
    asio::strand<asio::thread_pool::executor_type> text_file_strand_;
    // E-mail runs one after another: a long run holds one worker, never all of them.
    asio::strand<asio::thread_pool::executor_type> email_strand_;
    const ConnectionTable& table_;
    const Trace& trace_;
    platform::RegistryStore& store_;
    platform::Notifier& notifier_;
    const ServerSettings settings_;
    BroadcastEngineOptions options_;
    BroadcastState state_;
    AcknowledgementReports reports_;
    ActiveAlerts active_;
    std::stop_source stop_;
    std::function<void(const AcceptedAlert&)> accepted_listener_;
};

}  // namespace vorna::server
