/*
 * Runs each received block through a fixed order: acknowledgement note, greeting reply, and then,
 * only for blocks with both envelope tags, identity copy and admission, registration, report
 * requests, DELETE or UPDATE, authentication, and finally client record and alert. Blocks without
 * the full envelope go straight to the alert check. An AUTH request is decided on the loop by
 * local credentials, or on the logon queue, in which case the connection stops receiving until the
 * posted decision arrives and the rest of the block is finished then. AnswerAuthentication's
 * result decides whether FinishBlock still runs.
 */
#include "server/core/dispatcher.hpp"

#include "protocol/delivery_forms.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

#include <asio/post.hpp>

namespace vorna::server {

namespace proto = vorna::protocol;
namespace element = vorna::protocol::element;

namespace {

bool IsApprovedManager(const SocketInformation& connection) {
    return connection.approved && connection.kind == ConnectionKind::Manager;
}

// Alerts come only from approved consoles and approved senders.
bool MaySendAlerts(const SocketInformation& connection) {
    return connection.approved;
}

// An alert request opens with its container tag; the end marker alone (in a
// registration's field, or the tail of a cut-off request) makes no alert.
bool OpensWithContainer(std::string_view block) {
    // With no end marker, end is npos, so a container anywhere counts; otherwise it must come
    // before the first marker. A marker at 10 and a container at 20 gives false.
    const std::size_t end = block.find(proto::kEndMarker);
    for (std::string_view open : {proto::kBroadcastOpen, proto::kBalloonOpen, proto::kTestOpen}) {
        const std::size_t at = block.find(open);
        if (at != std::string_view::npos && at < end) {
            return true;
        }
    }
    return false;
}

}  // namespace

Dispatcher::Dispatcher(asio::io_context& io, LogonQueue& logons, const ConnectionTable& table,
                       const Trace& trace, DirectoryService& directory, AlertService& alerts,
                       Authenticate authenticate, DispatcherOptions options)
    : io_(io),
      logons_(logons),
      table_(table),
      trace_(trace),
      directory_(directory),
      alerts_(alerts),
      authenticate_(std::move(authenticate)),
      options_(options) {}

void Dispatcher::DispatchServerBlock(SocketInformation& connection, std::string_view block) {
    // Every block is offered as a possible acknowledgement before any filtering, so blocks that
    // are refused later still count.
    alerts_.NoteAcknowledgement(connection, block);

    if (proto::Contains(block, proto::kGreeting)) {
        connection.Send(proto::kWelcome);
    }

    // Without both envelope tags, identity, commands and authentication are skipped entirely; only
    // the alert check runs.
    if (!proto::Contains(block, proto::kEnvelopeOpen) ||
        !proto::Contains(block, proto::kEnvelopeClose)) {
        RunAlert(connection, block);
        return;
    }

    if (proto::Contains(block, proto::kManagerMarker) && options_.domain_authentication_enabled) {
        connection.Send(proto::kDomainAuthenticationNotice);
    }
    // The kind is set before authentication so that AnswerAuthentication can tell a sender from a
    // manager.
    if (proto::Contains(block, proto::kInitiatorMarker)) {
        connection.kind = ConnectionKind::Initiator;
    }
    // Fields are copied before admission is asked, so AdmitIdentity sees the values this block
    // just gave; fields the block lacks keep their earlier values.
    CopyIdentity(connection, block);
    // A refused identity ends the block here: no registration, commands, authentication, record or
    // alert.
    if (proto::HasElement(block, element::kGuid) && !directory_.AdmitIdentity(connection, block)) {
        return;
    }
    // Registration needs both the GUID and the computer name; a GUID alone is admitted but not
    // registered.
    if (proto::HasElement(block, element::kGuid) &&
        proto::HasElement(block, element::kComputerName)) {
        alerts_.NoteRegistration(connection);
    }
    // A report request does not end the block; later steps still run.
    if (proto::HasElement(block, element::kAlertReport)) {
        if (MaySendAlerts(connection)) {
            alerts_.AnswerReportRequest(connection, block);
        } else {
            trace_(kTraceBasic, "Refused report request from unapproved connection on socket <",
                   connection.SocketId(), ">\n");
        }
    }

    // Approved or not, a DELETE block stops here, so it never reaches authentication or the alert.
    if (proto::HasElement(block, element::kDelete)) {
        if (IsApprovedManager(connection)) {
            directory_.ExecuteDirectoryCommand(connection, block);
        } else {
            trace_(kTraceBasic, "Refused DELETE from unapproved connection on socket <",
                   connection.SocketId(), ">\n");
        }
        return;  // nothing else of a DELETE block is acted on
    }
    // Unlike DELETE, an UPDATE block goes on to authentication, the record and the alert.
    if (proto::HasElement(block, element::kUpdate)) {
        if (IsApprovedManager(connection)) {
            directory_.ExecuteDirectoryCommand(connection, block);
        } else {
            trace_(kTraceBasic, "Refused UPDATE from unapproved connection on socket <",
                   connection.SocketId(), ">\n");
        }
    }

    if (proto::HasElement(block, element::kAuth)) {
        // Values are cut to kAuthValueWidth, and a missing element becomes empty.
        std::string user =
            proto::ExtractValueCut(block, element::kUsername, proto::kAuthValueWidth).value_or("");
        std::string password =
            proto::ExtractValueCut(block, element::kPassword, proto::kAuthValueWidth).value_or("");
        // The user name is stored before any decision, so it is kept even when the logon is
        // declined.
        connection.logon_user = user;
        if (user.empty() || password.empty()) {
            // Declining always returns true, so the record update and alert check still run, and
            // the connection closes after the flush.
            if (AnswerAuthentication(connection, false)) {
                FinishBlock(connection, block);
            }
            return;
        }
        // A nullopt from local_logon falls through to the queue.
        if (options_.local_logon) {
            if (const std::optional<bool> local =
                    options_.local_logon(user, password, connection.PeerAddress())) {
                if (AnswerAuthentication(connection, *local)) {
                    FinishBlock(connection, block);
                }
                return;
            }
        }
        // The logon may take seconds: decide it on the logon queue, hold this
        // connection's next blocks meanwhile, and go on with the rest of this block
        // afterwards. A peer with too many attempts open is declined at once.
        auto self = connection.shared_from_this();
        const bool queued = logons_.Submit(
            connection.PeerAddress(),
            // Copies only: the queue may outlive this dispatcher by a running logon.
            [authenticate = authenticate_, user = std::move(user), password = std::move(password),
             peer = connection.PeerAddress()] { return authenticate(user, password, peer); },
            [this, self, rest = std::string(block)](bool approved) {
                // The connection may have closed while the logon ran; then no answer is sent.
                if (self->IsOpen() && AnswerAuthentication(*self, approved)) {
                    FinishBlock(*self, rest);
                }
                // Receiving resumes whatever the outcome, matching the HoldReceiving below.
                self->ResumeReceiving();
            });
        if (queued) {
            connection.HoldReceiving();
        } else {
            // A refused submission is declined at once, and receiving is not held.
            AnswerAuthentication(connection, false);
        }
        return;
    }
    FinishBlock(connection, block);
}

bool Dispatcher::AnswerAuthentication(SocketInformation& connection, bool approved) {
    if (!approved) {
        trace_(kTraceBasic, "Sending declined message...\n");
        connection.Send(proto::kAuthDeclined);
        // Queued output, the declined message included, is flushed before the close.
        connection.CloseAfterFlush();
        return true;
    }
    trace_(kTraceBasic, "Sending approved message...\n");
    trace_(kTraceBasic, "Beep (100 Hz, 100 ms)\n");
    connection.Send(proto::kAuthApproved);
    connection.approved = true;
    if (connection.kind == ConnectionKind::Initiator) {
        trace_(kTraceBasic, "I'm talking to a VORNA Initiator.  Returning 0;\n");
        return false;  // an approved sender gets the answer and nothing else for this block
    }
    // Any approved connection that is not an Initiator becomes a Manager, whatever kind it had.
    connection.kind = ConnectionKind::Manager;
    // The count already includes this connection.
    connection.Send(proto::BuildClientsConnectedStatus(static_cast<int>(table_.Count())));
    directory_.StreamDirectory(connection);
    return true;
}

void Dispatcher::FinishBlock(SocketInformation& connection, std::string_view block) {
    directory_.UpdateClientRecord(connection);
    RunAlert(connection, block);
}

void Dispatcher::CopyIdentity(SocketInformation& connection, std::string_view block) const {
    // Each entry pairs an element and its cut width with the member it fills, so one loop copies
    // all five fields.
    struct Field {
        std::string_view element;
        std::size_t width;
        std::string SocketInformation::*member;
    };
    static constexpr Field kFields[] = {
        {element::kGuid, proto::kIdentityWidth, &SocketInformation::guid},
        {element::kComputerName, proto::kComputerNameWidth, &SocketInformation::computer_name},
        {element::kClientVersion, proto::kClientVersionWidth, &SocketInformation::client_version},
        {element::kUserName, proto::kIdentityWidth, &SocketInformation::user_name},
        {element::kOsVersion, proto::kIdentityWidth, &SocketInformation::os_version},
    };
    for (const Field& field : kFields) {
        if (auto value = proto::ExtractValueCut(block, field.element, field.width)) {
            connection.*field.member = std::move(*value);
        }
    }
}

void Dispatcher::RunAlert(SocketInformation& connection, std::string_view block) {
    // The checks run from cheapest to most specific: end marker, then container, then approval.
    if (!proto::Contains(block, proto::kEndMarker)) {
        return;
    }
    trace_(kTraceAll, "Found EOL\r\n");
    if (!OpensWithContainer(block)) {
        trace_(kTraceBasic, "Ignored end marker without an alert container on socket <",
               connection.SocketId(), ">\n");
        return;
    }
    if (!MaySendAlerts(connection)) {
        trace_(kTraceBasic, "Refused alert from unapproved connection on socket <",
               connection.SocketId(), ">\n");
        return;
    }
    alerts_.BroadcastAlert(connection, block);
}

}  // namespace vorna::server
