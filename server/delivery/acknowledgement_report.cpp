/*
 * Collects the acknowledgements of each alert in a Collection of its own, kept in a std::list so
 * the iterator a collection's timer holds stays valid while others are added or erased. Open sorts
 * the recipient serials and starts the timer. NoteAcknowledgement finds a connection by binary
 * search and appends a report line or hands it to the forwarder, and AddLines appends lines from
 * elsewhere. When the timer fires, Send builds the report, drops the collection and sends the
 * report to the managers; a forwarding collection is only dropped.
 */
#include "server/delivery/acknowledgement_report.hpp"

#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "server/core/send_to_managers.hpp"

#include <asio/error.hpp>

#include <algorithm>

namespace vorna::server {

namespace proto = vorna::protocol;

bool AppendReportLine(std::string& details, const SocketInformation& connection,
                      std::string_view block) {
    // Without STATUS the caller leaves the recipient unanswered, so a later block from the same
    // peer can still count.
    if (!proto::HasElement(block, proto::element::kStatus)) {
        return false;
    }
    const proto::ReportLine line{
        .computer_name = connection.computer_name,
        .guid = connection.guid,
        .user_name = connection.user_name,
        .os_version = connection.os_version,
        .client_version = connection.client_version,
    };
    // A large fleet fills the report after some hundred lines: every later acknowledgement
    // is measured, not built.
    if (details.size() + proto::ReportLineSize(line) >= proto::kReportDetailsLimit) {
        // The test is ">=", so the details stay strictly below the bound; once full, every later
        // line is refused the same way.
        return false;
    }
    details += proto::BuildReportLine(line);
    return true;
}

// The details start with the header line; Open puts its first line in front of it.
AcknowledgementReports::Collection::Collection(asio::io_context& io, std::string id)
    : message_id(std::move(id)), details(proto::kReportHeaderLine), timer(io) {}

AcknowledgementReports::AcknowledgementReports(asio::io_context& io, const ConnectionTable& table,
                                               const Trace& trace,
                                               std::chrono::milliseconds collection_time)
    : io_(io), table_(table), trace_(trace), collection_time_(collection_time) {}

AcknowledgementReports::~AcknowledgementReports() {
    // Pending waits end with operation_aborted and touch nothing of this object.
    for (Collection& collection : reports_) {
        collection.timer.cancel();
    }
}

void AcknowledgementReports::Open(const std::string& message_id,
                                  std::vector<std::uint64_t> recipients,
                                  ReportLineForwarder forward, std::string_view first_line) {
    reports_.emplace_back(io_, message_id);
    auto collection = std::prev(reports_.end());
    // Inserted at position 0, so first_line comes before the header line the constructor set.
    collection->details.insert(0, first_line);
    collection->forward = std::move(forward);
    // Usually ascending already: the table keeps the order of acceptance.
    if (!std::is_sorted(recipients.begin(), recipients.end())) {
        std::sort(recipients.begin(), recipients.end());
    }
    collection->answered.assign(recipients.size(), false);
    collection->recipients = std::move(recipients);
    collection->timer.expires_after(collection_time_);
    // std::list keeps this iterator valid while other collections come and go; only Send erases
    // this one.
    collection->timer.async_wait([this, collection](const std::error_code& error) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        Send(collection);
    });
}

void AcknowledgementReports::NoteAcknowledgement(const SocketInformation& connection,
                                                 std::string_view block) {
    for (Collection& collection : reports_) {
        // A peer that never got the alert, or answers twice, adds nothing.
        const auto& recipients = collection.recipients;
        const auto at = std::lower_bound(recipients.begin(), recipients.end(), connection.serial);
        if (at == recipients.end() || *at != connection.serial) {
            continue;
        }
        const auto index = static_cast<std::size_t>(at - recipients.begin());
        if (collection.answered[index] || !proto::Contains(block, collection.message_id)) {
            continue;
        }
        // A forwarding collection builds each line in an empty string, so only the line's own size
        // is checked against the bound, and the forwarder takes ownership of it.
        if (collection.forward) {
            std::string line;
            if (AppendReportLine(line, connection, block)) {
                collection.answered[index] = true;
                collection.forward(collection.message_id, std::move(line));
            }
            continue;
        }
        if (AppendReportLine(collection.details, connection, block)) {
            collection.answered[index] = true;
            trace_(kTraceAll, "Acknowledgement of ", collection.message_id, " from ",
                   connection.computer_name, "\n");
        }
    }
}

void AcknowledgementReports::AddLines(const std::string& message_id, std::string_view lines) {
    for (Collection& collection : reports_) {
        // Forwarding collections never send a report, so outside lines are not added to them; only
        // the first matching collection takes the lines.
        if (collection.forward || collection.message_id != message_id) {
            continue;
        }
        // Whole lines only, below the same bound as the report's own lines.
        while (!lines.empty()) {
            const auto end = lines.find('\n');
            // The newline stays with its line, and a last piece without one is taken as it is:
            // "a\nb" gives "a\n" then "b".
            const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
            const std::string_view line = lines.substr(0, length);
            lines.remove_prefix(length);
            // A line that could end the report's element early is no report line.
            if (line.find('<') != std::string_view::npos) {
                continue;
            }
            if (collection.details.size() + line.size() >= proto::kReportDetailsLimit) {
                // A break rather than a continue: once a line does not fit, no later line is
                // added, even a shorter one.
                break;
            }
            collection.details += line;
        }
        return;
    }
}

void AcknowledgementReports::Send(std::list<Collection>::iterator collection) {
    if (collection->forward) {
        reports_.erase(collection);
        return;
    }
    // Built before the erase, which destroys the collection's strings.
    const std::string report = proto::BuildReport(collection->message_id, collection->details);
    reports_.erase(collection);
    SendToManagers(table_, report, trace_);
}

}  // namespace vorna::server
