/*
 * Fetches the server's report of one earlier alert. FetchReport connects, secures the connection,
 * sends the greeting, the initiator identity and the credentials without waiting between them, and
 * feeds every received piece to a ReportReader. The reader cuts the stream into messages with a
 * client framer, sends the report request once the credentials are approved, and passes report
 * parts to an assembler until the report is whole. An outcome the reader recorded comes first;
 * without one, FetchReport maps a timeout or a closed connection by whether the credentials were
 * approved.
 */
#include "sender/report_fetcher.hpp"

#include <memory>
#include <optional>
#include <ostream>

#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/message_framer.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "sender/receive_until.hpp"
#include "sender/secure_connection.hpp"
#include "sender/tcp_connection.hpp"

namespace vorna::sender {
namespace {

namespace proto = vorna::protocol;

// Cuts what the server sends into messages: the welcome, the answer to the credentials,
// then the report's parts. Asks for the report once the credentials are approved.
class ReportReader {
  public:
    ReportReader(TcpConnection& connection, const std::string& report_request,
                 const std::string& message_id, std::ostream& out, std::ostream& err)
        : connection_(connection),
          report_request_(report_request),
          message_id_(message_id),
          out_(out),
          err_(err) {}

    // True once the run has its outcome.
    bool Take(const std::string& bytes) {
        framer_.Append(bytes);
        std::string message;
        for (;;) {
            const auto result = framer_.Next(message);
            // kNeedMore ends the work on this piece without an outcome; an oversized message is
            // skipped and the next one is tried.
            if (result == proto::MessageFramer::Result::kNeedMore) {
                return false;
            }
            if (result == proto::MessageFramer::Result::kOverflow) {
                continue;
            }
            if (Handle(message)) {
                return true;
            }
        }
    }

    bool Approved() const { return approved_; }
    std::optional<SendOutcome> Outcome() const { return outcome_; }

  private:
    bool Handle(const std::string& message) {
        // A decline ends the run at once, whatever else the message holds.
        if (proto::Contains(message, proto::kAuthDeclinedElement)) {
            err_ << "vornasender: the server declined the username/password\n";
            return End(SendOutcome::kCredentialsDeclined);
        }
        if (proto::Contains(message, proto::kAuthApprovedElement)) {
            approved_ = true;
        }
        // requested_ makes the report request go out only once, even if later messages repeat the
        // approval.
        if (approved_ && !requested_) {
            requested_ = true;
            if (connection_.Send(report_request_) < 0) {
                err_ << "vornasender: the server closed the connection\n";
                return End(SendOutcome::kConnectionFailed);
            }
        }
        const auto part = proto::ParseReportPart(message);
        // A message that is not a report part, or a part that leaves the report unfinished, keeps
        // the wait going.
        if (!part || !assembler_.Add(*part)) {
            return false;
        }
        const proto::ReportPart& report = assembler_.Result();
        if (report.state == proto::kReportUnknown) {
            err_ << "vornasender: the server keeps no report of alert " << message_id_ << "\n";
            return End(SendOutcome::kReportUnknown);
        }
        // The heading goes to the error stream and only the report's details to the output stream,
        // so the output can be redirected on its own.
        err_ << "Report of " << report.report_id << " ("
             << (report.state == proto::kReportActive ? "active" : "ended") << ")\n";
        out_ << report.details;
        out_.flush();
        return End(SendOutcome::kBroadcastConfirmed);
    }

    bool End(SendOutcome outcome) {
        outcome_ = outcome;
        return true;
    }

    TcpConnection& connection_;
    // References to strings owned by FetchReport, which the reader does not outlive.
    const std::string& report_request_;
    const std::string& message_id_;
    std::ostream& out_;
    std::ostream& err_;
    proto::MessageFramer framer_ = proto::MessageFramer::ForClient();
    proto::ReportAssembler assembler_;
    bool approved_ = false;
    bool requested_ = false;
    std::optional<SendOutcome> outcome_;
};

}  // namespace

SendOutcome FetchReport(const AlertParameters& parameters, const std::string& message_id,
                        const ServerTrustSettings& trust, KnownServers* known, std::ostream& out,
                        std::ostream& err, const ExchangeTimings& timings) {
    const auto auth_request = proto::BuildAuthRequest(parameters.user_name, parameters.password);
    const auto report_request = proto::BuildReportRequest(message_id);
    if (!auth_request || !report_request) {
        err << "vornasender: the username, password or MessageID holds text the server would "
               "misread; nothing was sent.\n";
        return SendOutcome::kUsageError;
    }
    // The context outlives the connection's TLS session.
    std::shared_ptr<asio::ssl::context> tls;
    auto connection = TcpConnection::Create();
    const auto address = ResolveIPv4(parameters.server);
    const int port = parameters.port;
    // The port is checked before the cast to 16 bits; a non-empty error code from Connect counts
    // as no connection.
    if (!connection || !address || port <= 0 || port > 65535 ||
        connection->Connect(*address, static_cast<std::uint16_t>(port), timings.connect_timeout)) {
        err << "vornasender: no connection to " << parameters.server << ':' << port << "\n";
        return SendOutcome::kConnectionFailed;
    }
    // The credentials go only to the server this sender trusts.
    const SecureResult secured = SecureConnection(*connection, tls, trust, known, parameters.server,
                                                  port, timings.connect_timeout);
    // A key trusted on first use is reported although the run goes on.
    if (secured.failure || secured.first_use) {
        err << "vornasender: " << secured.text << "\n";
    }
    if (secured.failure) {
        return *secured.failure;
    }
    if (connection->Send(proto::kGreeting) < 0 ||
        connection->Send(proto::kInitiatorIdentityLine) < 0 ||
        connection->Send(*auth_request) < 0) {
        err << "vornasender: the server closed the connection\n";
        return SendOutcome::kConnectionFailed;
    }

    ReportReader reader(*connection, *report_request, message_id, out, err);
    const Waited waited =
        ReceiveUntil(*connection, timings.receive_timeout,
                     [&reader](const std::string& bytes) { return reader.Take(bytes); });
    // An outcome recorded by the reader wins over how the wait ended.
    if (const auto outcome = reader.Outcome()) {
        return *outcome;
    }
    const bool approved = reader.Approved();
    // Without an outcome: a timeout gives kTimedOut after approval and kNoAuthenticationAnswer
    // before it; a closed connection gives kConnectionFailed after approval and
    // kCredentialsDeclined before it.
    if (waited == Waited::kTimedOut) {
        err << "vornasender: no " << (approved ? "report" : "answer to the username/password")
            << " from the server in time (a server of an earlier version keeps no reports)\n";
        return approved ? SendOutcome::kTimedOut : SendOutcome::kNoAuthenticationAnswer;
    }
    err << "vornasender: the server closed the connection\n";
    return approved ? SendOutcome::kConnectionFailed : SendOutcome::kCredentialsDeclined;
}

}  // namespace vorna::sender
