// A manager's connection, as the console makes it: greeting, client identity line, AUTH;
// after approval it reads the connected-clients status and the directory stream, sends
// alert requests and reads the broadcast status lines and the reports.
#pragma once

typedef struct ssl_st SSL;

#include "protocol/delivery_forms.hpp"

#include "protocol/message_framer.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vorna::bench::load {

struct ReportSeen {
    std::size_t lines = 0;  // acknowledgement lines (header excluded)
    std::size_t details_bytes = 0;
    std::string details;  // header line, then one tab-separated line per acknowledgement
};

// The alert request the load's manager sends (to everybody when `zones` is empty).
std::optional<std::string> LoadAlertRequest(const std::string& text, const std::string& zones);

class ManagerConnection {
  public:
    // Before Begin: false speaks plaintext.
    void SetTls(bool tls) { tls_ = tls; }
    ManagerConnection() = default;
    ~ManagerConnection();
    ManagerConnection(const ManagerConnection&) = delete;
    ManagerConnection& operator=(const ManagerConnection&) = delete;

    // Connects, greets (waiting for the welcome), identifies and sends the AUTH request.
    // False with `error` set on failure. Answers are read by OnReadable.
    bool Begin(const std::string& host, std::uint16_t port, const std::string& user,
               const std::string& password, int timeout_ms, std::string& error);
    int Descriptor() const { return fd_; }
    void OnReadable();

    bool Approved() const { return approved_; }
    bool Declined() const { return declined_; }
    bool Closed() const { return fd_ < 0; }
    int ClientsConnected() const { return clients_connected_; }
    // The directory stream ended: every client line its count announced has come.
    bool StreamDone() const { return stream_done_; }
    std::uint64_t StreamBytes() const { return stream_bytes_; }
    std::uint64_t ApprovedAtNs() const { return approved_ns_; }
    std::uint64_t StreamDoneAtNs() const { return stream_done_ns_; }

    // Sends a broadcast to every connection; returns the monotonic time of the send, or 0.
    std::uint64_t SendBroadcast(const std::string& text);
    // The same alert to the members of the named zones only (";"-separated).
    std::uint64_t SendZoneAlert(const std::string& text, const std::string& zones);
    std::size_t BroadcastStatuses() const { return statuses_; }
    const std::map<std::string, ReportSeen>& Reports() const { return reports_; }
    // Asks for the report of who has (not) seen an alert; the monotonic send time, or 0.
    std::uint64_t RequestDeliveryReport(const std::string& message_id);
    // Whole delivery reports received so far, and when the latest was complete.
    std::size_t DeliveryReports() const { return delivery_reports_; }
    std::uint64_t DeliveryReportAtNs() const { return delivery_report_ns_; }
    const protocol::ReportPart& LastDeliveryReport() const { return delivery_.Result(); }

  private:
    void OnMessage(const std::string& message);

    int fd_ = -1;
    SSL* ssl_ = nullptr;  // null for plaintext
    bool tls_ = true;
    protocol::MessageFramer reader_ = protocol::MessageFramer::ForClient();
    bool approved_ = false;
    bool declined_ = false;
    int clients_connected_ = -1;
    long client_count_ = -1;
    long clients_seen_ = 0;
    bool stream_done_ = false;
    std::uint64_t stream_bytes_ = 0;
    std::uint64_t approved_ns_ = 0;
    std::uint64_t stream_done_ns_ = 0;
    std::size_t statuses_ = 0;
    std::map<std::string, ReportSeen> reports_;
    protocol::ReportAssembler delivery_;
    std::size_t delivery_reports_ = 0;
    std::uint64_t delivery_report_ns_ = 0;
};

}  // namespace vorna::bench::load
