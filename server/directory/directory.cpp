#include "server/directory/directory.hpp"

#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"
#include "server/directory/directory_commands.hpp"
#include "server/directory/directory_stream.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorna::server {

namespace {

MessageSink SendTo(SocketInformation& connection) {
    return [&connection](std::string_view message) { connection.Send(message); };
}

// The long lists of a stream on their way to one manager, zone messages first, then the
// client list. The connection's drain wait holds it, so a closed connection or a newer
// stream lets it go.
struct StreamRest {
    DirectoryContext context;
    DirectoryOptions options;
    std::optional<platform::RegistryKey> zones = {};
    std::vector<std::string> zone_names = {};
    std::size_t next_zone = 0;
    std::optional<platform::RegistryKey> clients = {};
    std::vector<std::string> guids = {};
    std::size_t next_client = 0;
    bool client_count_sent = false;
};

// One part leaves in one write: the console cuts messages by their envelope tags, and
// one write per message cost a system call (and a wake-up of the console) per record.
void SendNextPart(SocketInformation& connection, const std::shared_ptr<StreamRest>& rest) {
    std::string part;
    const MessageSink append = [&part](std::string_view message) { part += message; };
    std::size_t budget = rest->options.stream_chunk;
    for (; budget > 0 && rest->next_zone < rest->zone_names.size(); --budget) {
        part += ZoneMessage(rest->context, *rest->zones, rest->zone_names[rest->next_zone++]);
    }
    if (budget > 0 && !rest->client_count_sent) {
        StreamClientCount(rest->guids.size(), append);
        rest->client_count_sent = true;
    }
    for (; budget > 0 && rest->next_client < rest->guids.size(); --budget) {
        part += ClientLine(*rest->clients, rest->guids[rest->next_client++]);
    }
    connection.Send(std::make_shared<const std::string>(std::move(part)));
    if (!rest->client_count_sent || rest->next_client < rest->guids.size()) {
        // The callback lives in the connection and runs only while it does.
        connection.WhenDrained(rest->options.stream_mark,
                               [&connection, rest] { SendNextPart(connection, rest); });
    }
}

}  // namespace

Directory::Directory(asio::io_context& /*io*/, platform::RegistryStore& store,
                     platform::Notifier& notifier, const Trace& trace, DirectoryOptions options)
    : context_{store, notifier, trace},
      options_(options),
      records_(store, notifier, trace, options.record_batch),
      enrolment_(store, options.enrolment) {
    options_.stream_chunk = std::max<std::size_t>(options_.stream_chunk, 1);
    enrolment_.Load();
}

bool Directory::AdmitIdentity(SocketInformation& connection, std::string_view block) {
    if (connection.guid.empty()) {
        return true;
    }
    const secure::Registrant registrant{
        .guid = connection.guid,
        .fingerprint = connection.PeerKeyFingerprint(),
        .token = std::string(
            protocol::ExtractValueCut(block, protocol::element::kEnrolToken, 256).value_or("")),
        .computer_name = connection.computer_name,
        .address = connection.PeerAddress(),
    };
    const secure::Admission admission = enrolment_.Admit(registrant);
    using Outcome = secure::Admission::Outcome;
    if (admission.outcome == Outcome::kBound) {
        context_.trace(kTraceBasic, "Enrolled client ", registrant.guid, " with key ",
                       registrant.fingerprint, "\n");
    }
    if (admission.Admitted()) {
        return true;
    }
    // The GUID is not this connection's: nothing is stored, sent or counted for it.
    connection.guid.clear();
    connection.computer_name.clear();
    connection.user_name.clear();
    if (admission.outcome == Outcome::kPending) {
        context_.trace(kTraceBasic, "Client ", registrant.guid, " at ", registrant.address,
                       " waits for approval (key ", registrant.fingerprint, ")\n");
        return false;
    }
    const std::string text = "A registration for client " + registrant.guid + " (" +
                             registrant.computer_name + ") from " + registrant.address +
                             " was refused: " + admission.why + ".";
    context_.trace(kTraceBasic, text, "\n");
    context_.notifier.Show({"VORNA enrolment", text, platform::NoticeIcon::Warning});
    connection.Close();
    return false;
}

void Directory::UpdateClientRecord(const SocketInformation& connection) {
    if (connection.guid.empty()) {
        return;  // not registered (a sender, a console before its registration)
    }
    records_.Add(ClientRecord{
        .guid = connection.guid,
        .computer_name = connection.computer_name,
        .client_version = connection.client_version,
        .user_name = connection.user_name,
        .last_contact = FormatContactStamp(std::chrono::system_clock::now()),
        .key_fingerprint = enrolment_.Binding(connection.guid),
    });
}

void Directory::ExecuteDirectoryCommand(SocketInformation& connection, std::string_view block) {
    if (protocol::Contains(block, kDeleteClientPrefix)) {
        // A record still waiting would bring a deleted client back.
        records_.TryCommitAll(ClientRecordQueue::kLoopWait);
    }
    RunDirectoryCommandsAndStream(context_, block, SendTo(connection));
    if (options_.audit) {
        const AuditSubject subject{.user = connection.logon_user, .peer = connection.PeerAddress()};
        for (const DirectoryChange& change : DescribeDirectoryCommands(block)) {
            options_.audit(server_event::kDirectoryChanged,
                           {subject.user, subject.peer, change.action, change.what, change.name},
                           subject);
        }
    }
}

void Directory::ApplyPeerCommand(std::string_view block, const MessageSink& send) {
    if (protocol::Contains(block, kDeleteClientPrefix)) {
        records_.TryCommitAll(ClientRecordQueue::kLoopWait);
    }
    RunDirectoryCommandsAndStream(context_, block, send);
}

void Directory::StreamDirectory(SocketInformation& connection) {
    // The client list shows every registration received so far, unless the store is
    // locked by another process: then the loop does not wait for it.
    records_.TryCommitAll(ClientRecordQueue::kLoopWait);
    const MessageSink send = SendTo(connection);
    StreamSubnetZones(context_, send);
    StreamCannedMessages(context_, send);

    // The lists as they are now; their records follow a part at a time.
    auto rest = std::make_shared<StreamRest>(StreamRest{.context = context_, .options = options_});
    rest->zone_names = ZoneNames(context_, rest->zones);
    rest->guids = ClientGuids(context_, rest->clients);
    StreamZoneCount(rest->zone_names.size(), send);
    connection.WhenDrained(0, {});  // what is left of an earlier stream is not sent
    SendNextPart(connection, rest);
}

}  // namespace vorna::server
