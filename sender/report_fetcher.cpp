#include "sender/report_fetcher.hpp"

#include <chrono>
#include <ostream>

#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/message_framer.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "sender/tcp_connection.hpp"

namespace vorna::sender {

namespace proto = vorna::protocol;
using ReceiveStatus = TcpConnection::ReceiveStatus;
using std::chrono::milliseconds;

SendOutcome FetchReport(const AlertParameters& parameters, const std::string& message_id,
                        std::ostream& out, std::ostream& err, const ExchangeTimings& timings) {
    const auto auth_request = proto::BuildAuthRequest(parameters.user_name, parameters.password);
    const auto report_request = proto::BuildReportRequest(message_id);
    if (!auth_request || !report_request) {
        err << "vornasender: the username, password or MessageID holds text the server would "
               "misread; nothing was sent.\n";
        return SendOutcome::kUsageError;
    }
    auto connection = TcpConnection::Create();
    const auto address = ResolveIPv4(parameters.server);
    const int port = parameters.port;
    if (!connection || !address || port <= 0 || port > 65535 ||
        connection->Connect(*address, static_cast<std::uint16_t>(port), timings.connect_timeout)) {
        err << "vornasender: no connection to " << parameters.server << ':' << port << "\n";
        return SendOutcome::kConnectionFailed;
    }
    if (connection->Send(proto::kGreeting) < 0 ||
        connection->Send(proto::kInitiatorIdentityLine) < 0 ||
        connection->Send(*auth_request) < 0) {
        err << "vornasender: the server closed the connection\n";
        return SendOutcome::kConnectionFailed;
    }

    // Everything the server sends, cut into messages: the welcome, the answer to the
    // credentials, then the report's parts.
    proto::MessageFramer framer = proto::MessageFramer::ForClient();
    proto::ReportAssembler assembler;
    bool approved = false;
    bool requested = false;
    const auto deadline = std::chrono::steady_clock::now() + timings.receive_timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            err << "vornasender: no " << (approved ? "report" : "answer to the username/password")
                << " from the server in time (a server of an earlier version keeps no "
                   "reports)\n";
            return approved ? SendOutcome::kTimedOut : SendOutcome::kNoAuthenticationAnswer;
        }
        const auto received = connection->Receive(proto::kSenderReceiveBuffer, left);
        if (received.status == ReceiveStatus::kTimedOut) {
            continue;
        }
        if (received.status != ReceiveStatus::kData) {
            err << "vornasender: the server closed the connection\n";
            return approved ? SendOutcome::kConnectionFailed : SendOutcome::kCredentialsDeclined;
        }
        framer.Append(received.bytes);
        std::string message;
        for (;;) {
            const auto result = framer.Next(message);
            if (result == proto::MessageFramer::Result::kNeedMore) {
                break;
            }
            if (result == proto::MessageFramer::Result::kOverflow) {
                continue;
            }
            if (proto::Contains(message, proto::kAuthDeclinedElement)) {
                err << "vornasender: the server declined the username/password\n";
                return SendOutcome::kCredentialsDeclined;
            }
            if (proto::Contains(message, proto::kAuthApprovedElement)) {
                approved = true;
            }
            if (approved && !requested) {
                requested = true;
                if (connection->Send(*report_request) < 0) {
                    err << "vornasender: the server closed the connection\n";
                    return SendOutcome::kConnectionFailed;
                }
            }
            const auto part = proto::ParseReportPart(message);
            if (!part || !assembler.Add(*part)) {
                continue;
            }
            const proto::ReportPart& report = assembler.Result();
            if (report.state == proto::kReportUnknown) {
                err << "vornasender: the server keeps no report of alert " << message_id << "\n";
                return SendOutcome::kReportUnknown;
            }
            err << "Report of " << report.report_id << " ("
                << (report.state == proto::kReportActive ? "active" : "ended") << ")\n";
            out << report.details;
            out.flush();
            return SendOutcome::kBroadcastConfirmed;
        }
    }
}

}  // namespace vorna::sender
