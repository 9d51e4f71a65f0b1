// The acknowledgement report of each alert: the clients that confirmed the alert within
// the collection time, sent to every manager once the time is up. Every alert has its
// own collection, so two alerts in quick succession get two complete reports.
#pragma once

#include "server/core/connection_table.hpp"
#include "server/core/socket_information.hpp"
#include "server/core/trace.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::server {

// Adds R's line to `details` when `block` holds "<STATUS>" and after it "</STATUS>", as
// long as the details stay below 50,000 characters (a line that would not fit is
// dropped). True when a line was added.
bool AppendReportLine(std::string& details, const SocketInformation& connection,
                      std::string_view block);

// Receives each report line of a collection that forwards its lines instead of
// reporting them itself.
using ReportLineForwarder = std::function<void(const std::string& message_id, std::string line)>;

// Lives on the event loop thread; every member is called there.
class AcknowledgementReports {
  public:
    AcknowledgementReports(asio::io_context& io, const ConnectionTable& table, const Trace& trace,
                           std::chrono::milliseconds collection_time);
    ~AcknowledgementReports();
    AcknowledgementReports(const AcknowledgementReports&) = delete;
    AcknowledgementReports& operator=(const AcknowledgementReports&) = delete;

    // Starts collecting for the alert sent to `recipients` (connection serials); the
    // report goes to the managers when the collection time is up.
    // With `forward` set each line goes there at once and no report is sent here.
    // `first_line` goes before the header (an exercise says so).
    void Open(const std::string& message_id, std::vector<std::uint64_t> recipients,
              ReportLineForwarder forward = {}, std::string_view first_line = {});
    // Lines collected elsewhere for an open report of this MessageID, added as far as
    // the report's bound allows; nothing when no such report is open.
    void AddLines(const std::string& message_id, std::string_view lines);
    // A received block: adds a line to every open report whose MessageID it holds, for
    // a connection the alert was sent to and only for its first acknowledgement.
    void NoteAcknowledgement(const SocketInformation& connection, std::string_view block);

    std::size_t OpenCount() const { return reports_.size(); }

  private:
    struct Collection {
        Collection(asio::io_context& io, std::string id);
        std::string message_id;
        std::string details;
        std::vector<std::uint64_t> recipients;  // ascending
        std::vector<bool> answered;             // per recipient
        ReportLineForwarder forward;
        asio::steady_timer timer;
    };

    void Send(std::list<Collection>::iterator collection);

    asio::io_context& io_;
    const ConnectionTable& table_;
    const Trace& trace_;
    std::chrono::milliseconds collection_time_;
    std::list<Collection> reports_;
};

}  // namespace vorna::server
