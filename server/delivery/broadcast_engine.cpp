/*
 * Sends each accepted alert to the connections it selects and passes the outcome on.
 * BroadcastAlert reads the selection from the block into state_ and registers the alert with
 * ActiveAlerts. It then sends one shared wrapped copy through FanOut, opens a report, stores the
 * active alert, and notifies the managers and the audit trail. Last, it queues the text-file and
 * e-mail jobs on worker strands. DeliverRelayedAlert uses the same FanOut for alerts that come
 * from another server. Acknowledgements, registrations and report requests from connections are
 * routed to the report tracker and to ActiveAlerts.
 */
#include "server/delivery/broadcast_engine.hpp"

#include "common/leading_int.hpp"
#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "server/core/send_to_managers.hpp"
#include "server/delivery/alert_end_event.hpp"
#include "server/delivery/email_broadcast.hpp"
#include "server/delivery/subnet_match.hpp"

#include <asio/post.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace vorna::server {

namespace proto = vorna::protocol;
namespace element = vorna::protocol::element;

// Text-file jobs and e-mail jobs each get their own strand on the worker pool. Jobs of one kind
// run one after another, while the two kinds can run at the same time.
BroadcastEngine::BroadcastEngine(asio::io_context& io, asio::thread_pool& workers,
                                 const ConnectionTable& table, const Trace& trace,
                                 platform::RegistryStore& store, platform::Notifier& notifier,
                                 const ServerSettings& settings, BroadcastEngineOptions options)
    : text_file_strand_(asio::make_strand(workers.get_executor())),
      email_strand_(asio::make_strand(workers.get_executor())),
      table_(table),
      trace_(trace),
      store_(store),
      notifier_(notifier),
      settings_(settings),
      options_(std::move(options)),
      reports_(io, table, trace, options_.report_delay),
      active_(io, workers, store, table, trace) {
    if (!options_.account_check) {
        options_.account_check = PamAccountCheck();
    }
    // The end of every active alert goes into the audit trail with its counts.
    active_.SetEndListener([this](const AlertEnd& end) { AuditAlertEnd(options_.audit, end); });
    // Load runs here, before the event loop starts, with the end listener already set.
    active_.Load();
}

void BroadcastEngine::NoteAcknowledgement(const SocketInformation& connection,
                                          std::string_view block) {
    // Every block goes to both trackers, reports first.
    reports_.NoteAcknowledgement(connection, block);
    active_.NoteStatus(connection, block);
}

void BroadcastEngine::NoteRegistration(SocketInformation& connection) {
    active_.NoteRegistration(connection);
}

void BroadcastEngine::AnswerReportRequest(SocketInformation& connection, std::string_view block) {
    // An absent or empty MessageID asks ActiveAlerts for the latest alert.
    const std::string wanted =
        proto::ExtractValueCut(block, element::kAckMessageId, proto::kIdentityWidth).value_or("");
    const auto report = active_.Report(wanted);
    // An id that ActiveAlerts does not know is answered as unknown, with no details. The answer
    // echoes the requested id, cut to the identity width.
    const auto parts =
        report
            ? proto::BuildReportParts(report->message_id,
                                      report->active ? proto::kReportActive : proto::kReportEnded,
                                      report->exercise, report->details)
            : proto::BuildReportParts(protocol::CutPeerValue(wanted, proto::kIdentityWidth),
                                      proto::kReportUnknown, false, {});
    // Each part is sent as its own buffer, in order.
    for (const std::string& part : parts) {
        connection.Send(std::make_shared<const std::string>(part));
    }
}

MemberTable BroadcastEngine::ReadSelection(std::string_view block) {
    // The broadcast and self flags and the subnet zones live in state_. They carry over to later
    // alerts whenever a block leaves their element out.
    if (auto value = proto::ExtractValue(block, element::kBroadcastMessage)) {
        state_.broadcast_flag = LeadingInt(*value);
    }
    if (auto value = proto::ExtractValue(block, element::kAlertSelf)) {
        state_.self_flag = LeadingInt(*value);
    }
    // The zone selection holds for this alert only.
    MemberTable members;
    if (auto zones = proto::ExtractValueCut(block, element::kAlertZone, proto::kAlertFieldWidth);
        zones && !zones->empty()) {
        members = LoadZoneMembers(store_, *zones, notifier_, trace_);
    }
    // For the subnet element: absent keeps the previous zones, present but empty clears them, and
    // a list loads them anew.
    if (auto subnets =
            proto::ExtractValueCut(block, element::kAlertSubnet, proto::kAlertFieldWidth)) {
        if (subnets->empty()) {
            state_.subnet_zones.clear();
        } else {
            state_.subnet_zones = LoadSubnetZones(store_, *subnets, notifier_, trace_);
        }
    }
    return members;
}

// Checks in order: zone membership (only when some zone was loaded), then each subnet zone against
// the peer address, then the broadcast flag; the first match wins. For example, with no zones, no
// subnets and broadcast_flag 1, every connection is a recipient.
bool BroadcastEngine::IsRecipient(const SocketInformation& target, std::size_t position,
                                  const AlertSelection& selection) const {
    const MemberTable& members = selection.members;
    if (members.zone_count > 0 && members.HasMember(target.guid)) {
        trace_(kTraceAll, "MATCH!  Sending to ", target.guid, " (", target.computer_name, ")\n");
        return true;
    }
    if (!selection.subnet_zones.empty()) {
        const std::string address = target.PeerAddress();
        for (std::size_t k = 0; k < selection.subnet_zones.size(); ++k) {
            const SubnetZone& zone = selection.subnet_zones[k];
            // A named subnet zone that is not stored has no network: it holds nobody
            // (read as 0.0.0.0/0.0.0.0 it would hold everybody).
            if (zone.network.empty() || zone.netmask.empty()) {
                continue;
            }
            trace_(kTraceAll, "k:", k, "\tj:", position, "\n");
            trace_(kTraceAll, "Comparing ", zone.network, "/", zone.netmask, " to ", address, "\n");
            if (SubnetMatch(zone.network, zone.netmask, address, trace_)) {
                trace_(kTraceAll, "MATCH!  Sending to ", address, " \n");
                return true;
            }
        }
    }
    return selection.broadcast_flag != 0;
}

BroadcastEngine::FanOutResult BroadcastEngine::FanOut(const AlertSelection& selection,
                                                      std::string_view sender_guid,
                                                      const SharedMessage& wrapped,
                                                      bool collect_recipients,
                                                      ActiveAlerts::Alert* active) {
    FanOutResult result;
    // Sending never removes an entry at once, but the loop must not depend on it.
    const auto entries = table_.Entries();
    if (collect_recipients) {
        result.recipients.reserve(entries.size());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SocketInformation& target = *entries[i];
        if (!IsRecipient(target, i, selection)) {
            continue;
        }
        // The sender is left out only after it has qualified, and only when self is off.
        if (selection.self_flag == 0 && target.guid == sender_guid) {
            continue;
        }
        // last_result ends up holding the result of the last send tried, whichever connection it
        // went to. -1 is a failed send; anything else counts as a success.
        result.last_result = target.Send(wrapped);
        if (result.last_result == -1) {
            trace_(kTraceBasic, "Error on send to socket ", i, ". ", result.last_result,
                   " bytes sent.\n");
        } else {
            // One line per recipient would cost more than the send itself at
            // thousands of recipients: it belongs with the delivery traces.
            trace_(kTraceAll, "Success on send to socket ", i, ". ", result.last_result,
                   " bytes sent.\n");
            ++result.success_count;
            if (active != nullptr) {
                active_.NoteSent(*active, target);
            }
            if (collect_recipients) {
                // Recipients are kept by serial number, for the reports and the on_sent listener.
                result.recipients.push_back(target.serial);
            }
        }
    }
    return result;
}

void BroadcastEngine::BroadcastAlert(const SocketInformation& sender, std::string_view block) {
    // The id comes from the sequence and the current time. It becomes the latest id before
    // anything is sent.
    const std::string message_id = state_.sequence.Next(std::chrono::system_clock::now());
    trace_(kTraceBasic, "Preparing message for broadcast...\n");
    AlertSelection selection;
    selection.members = ReadSelection(block);
    selection.broadcast_flag = state_.broadcast_flag;
    selection.self_flag = state_.self_flag;
    selection.subnet_zones = state_.subnet_zones;
    const MemberTable& members = selection.members;
    state_.latest_message_id = message_id;
    const bool exercise = IsExercise(block);
    // A clear ends every active alert: nobody receives them later.
    if (IsClearRequest(block)) {
        active_.EndAll();
    }
    const auto book_start = std::chrono::steady_clock::now();
    // Begin runs after any EndAll, so a clear ends the earlier alerts first. For a clear or a
    // silent test, Begin returns nullptr and no active alert is tracked. Zone members go to the
    // tracker only when a zone was loaded; the subnet zones are the carried-over ones in state_.
    ActiveAlerts::Alert* active = active_.Begin(
        message_id, block,
        {.to_everybody = state_.broadcast_flag != 0,
         .self = state_.self_flag != 0,
         .sender_guid = sender.guid,
         .members = members.zone_count > 0 ? members.members : std::vector<std::string>(),
         .subnets = state_.subnet_zones});

    // One buffer for every recipient's queue.
    const SharedMessage wrapped =
        std::make_shared<const std::string>(proto::BuildWrappedAlert(message_id, block));

    // Once per alert, not once per connection.
    if (!members.members.empty() && members.zone_count > 0) {
        trace_(kTraceBasic, "Sending to specific zones...\n");
        trace_(kTraceBasic, "Broadcast Zone Array Size: ", members.members.size(), "\n");
    }
    if (!state_.subnet_zones.empty()) {
        trace_(kTraceBasic, "Sending to specific subnet zones...\n");
    }
    const auto fan_out_start = std::chrono::steady_clock::now();
    if (active != nullptr) {
        trace_(kTraceBasic, "Recipients of ", message_id, " listed in ",
               std::chrono::duration<double, std::milli>(fan_out_start - book_start).count(),
               " ms\n");
    }
    // An alert from a command-line sender gets no report: nobody would read it.
    const bool reported = sender.kind != ConnectionKind::Initiator;
    // Only the recipients may acknowledge it.
    const bool tracked = reported || static_cast<bool>(options_.on_sent);
    // Recipients are collected only when a report or the on_sent listener needs them.
    FanOutResult result = FanOut(selection, sender.guid, wrapped, tracked, active);
    const int success_count = result.success_count;
    const long last_result = result.last_result;
    if (options_.on_sent) {
        options_.on_sent(message_id, block, result.recipients);
    }
    if (reported) {
        reports_.Open(message_id, std::move(result.recipients), {},
                      exercise ? proto::kExerciseLine : std::string_view());
    }
    // Started follows the fan-out, so the alert goes into the store after every NoteSent for it.
    if (active != nullptr) {
        active_.Started(*active);
    }

    trace_(
        kTraceBasic, "Fan-out of ", message_id, " to ", success_count, " clients took ",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fan_out_start)
            .count(),
        " ms\n");
    // The subnet zones are moved out of selection here; members, which is still used below, is
    // untouched.
    if (accepted_listener_) {
        accepted_listener_(AcceptedAlert{.message_id = message_id,
                                         .block = std::string(block),
                                         .sender_guid = sender.guid,
                                         .reported = reported,
                                         .broadcast_flag = selection.broadcast_flag,
                                         .self_flag = selection.self_flag,
                                         .subnet_zones = std::move(selection.subnet_zones)});
    }
    const std::string status =
        proto::BuildBroadcastCompleteStatus(static_cast<int>(last_result), success_count);
    SendToManagers(table_, status, trace_);
    trace_(kTraceAll, status, "\n", *wrapped, "\r\n===================\r\n");

    // alert_body is set before the audit entry and before the text-file and e-mail jobs, all of
    // which take it from state_.
    state_.alert_body =
        proto::ExtractValueCut(block, element::kAlertMessage, proto::kAlertBodyWidth).value_or("");
    if (exercise) {
        // File and mail say so too: nobody downstream takes a drill for the real thing.
        state_.alert_body.insert(0, proto::kExerciseLine);
    }

    AuditAlert(sender, block, message_id, success_count);

    // Text-file output runs only when it is enabled in the settings; e-mail runs only when a
    // loaded zone asks for it.
    if (settings_.text_file.enable_text_file_output != 0) {
        StartTextFile();
    }
    if (members.email) {
        trace_(kTraceBasic, "Sending broadcast e-mail...\n");
        StartEmail();
        state_.broadcast_flag = 1;
        SendToManagers(
            table_,
            proto::BuildEmailBroadcastCompleteStatus(static_cast<int>(last_result), success_count),
            trace_);
    }
}

namespace {

// Balloon is checked first, so a block holding both a balloon tag and a test tag is named a
// balloon.
std::string_view AlertKindName(std::string_view block) {
    if (proto::Contains(block, proto::kBalloonOpen)) {
        return "balloon";
    }
    if (proto::Contains(block, proto::kTestOpen)) {
        return "silent test";
    }
    return "broadcast";
}

}  // namespace

void BroadcastEngine::AuditAlert(const SocketInformation& sender, std::string_view block,
                                 const std::string& message_id, int connections) const {
    if (!options_.audit) {
        return;
    }
    // Example: the broadcast flag set and zones "A,B" give "everyone, zones [A,B]"; no flag and no
    // names give "nobody". The flag read here is the one in state_, which ReadSelection updated
    // for this alert.
    std::string recipients;
    if (state_.broadcast_flag != 0) {
        recipients = "everyone";
    }
    const auto add = [&recipients](std::string_view what, std::string_view names) {
        if (names.empty()) {
            return;
        }
        if (!recipients.empty()) {
            recipients += ", ";
        }
        recipients.append(what).append(" [").append(names).append("]");
    };
    add("zones",
        proto::ExtractValueCut(block, element::kAlertZone, proto::kAlertFieldWidth).value_or(""));
    add("subnet zones",
        proto::ExtractValueCut(block, element::kAlertSubnet, proto::kAlertFieldWidth).value_or(""));
    if (recipients.empty()) {
        recipients = "nobody";
    }
    const AuditSubject subject{
        .user = sender.logon_user, .peer = sender.PeerAddress(), .message_id = message_id};
    options_.audit(server_event::kAlertAccepted,
                   {message_id, subject.user, subject.peer, std::string(AlertKindName(block)),
                    std::string(proto::ExtractValue(block, element::kAlertLevel).value_or("")),
                    recipients, std::to_string(connections), state_.alert_body},
                   subject);
}

// Uses the relayed alert's own flags and subnet zones, and leaves state_ alone. No active-alert
// handle is passed, so ActiveAlerts does not track relayed alerts.
void BroadcastEngine::DeliverRelayedAlert(const AcceptedAlert& alert, ReportLineForwarder forward) {
    AlertSelection selection;
    selection.broadcast_flag = alert.broadcast_flag;
    selection.self_flag = alert.self_flag;
    selection.subnet_zones = alert.subnet_zones;
    // Zone members come from this server's copy of the shared directory.
    if (auto zones =
            proto::ExtractValueCut(alert.block, element::kAlertZone, proto::kAlertFieldWidth);
        zones && !zones->empty()) {
        selection.members = LoadZoneMembers(store_, *zones, notifier_, trace_);
    }
    const SharedMessage wrapped = std::make_shared<const std::string>(
        proto::BuildWrappedAlert(alert.message_id, alert.block));
    // A report is opened only when the originating server asked for one and a forwarder was given.
    const bool reported = alert.reported && forward;
    FanOutResult result = FanOut(selection, alert.sender_guid, wrapped, reported);
    if (reported) {
        reports_.Open(alert.message_id, std::move(result.recipients), std::move(forward));
    }
    trace_(kTraceBasic, "Relayed ", alert.message_id, " to ", result.success_count, " clients\n");
}

void BroadcastEngine::StartTextFile() {
    // Body and settings are copied into the job, so later alerts cannot change a queued one.
    // Notifier and trace are held by reference and must outlive the job.
    asio::post(text_file_strand_,
               [body = state_.alert_body, settings = settings_.text_file,
                check = options_.account_check, &notifier = notifier_, &trace = trace_] {
                   TextFileThread(DeliveryMode::Broadcast, body, settings, notifier, trace, check);
               });
}

void BroadcastEngine::StartEmail() {
    // The stop token from stop_ goes with the job and is handed to the e-mail thread function.
    asio::post(email_strand_, [body = state_.alert_body, database = settings_.database,
                               smtp = settings_.smtp, limit = options_.mail_step_limit,
                               stop = stop_.get_token(), &notifier = notifier_, &trace = trace_] {
        EmailBroadcastThread(DeliveryMode::Broadcast, body, database, smtp, notifier, trace, limit,
                             stop);
    });
}

}  // namespace vorna::server
