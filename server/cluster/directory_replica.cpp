/*
 * Wraps the local Directory so that every change made here also goes out through the cluster node,
 * while changes from other servers come back in through stream handlers. A client record is
 * published only when its values changed or its last publish is a minute old. Each directory
 * command runs locally first and is then published under an id made of a start-time prefix and a
 * counter. Any received message whose origin header names this node is ignored, since it already
 * ran here.
 */
#include "server/cluster/directory_replica.hpp"

#include "server/directory/client_records.hpp"

namespace vorna::server::cluster {

namespace {

constexpr std::chrono::seconds kRepublishAfter{60};
// Clients remembered as published; past this the memory starts over.
constexpr std::size_t kRememberedClients = 262144;

}  // namespace

DirectoryReplica::DirectoryReplica(Directory& directory, ClusterNode& node,
                                   const ConnectionTable& table, const vorna::server::Trace& trace)
    : directory_(directory), node_(node), table_(table), trace_(trace) {
    // The clock count differs from one start to the next, so the ids "prefix-1", "prefix-2", and
    // so on are not reused when next_command_ begins again at 1 after a restart.
    command_prefix_ = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    node_.OnStream(std::string(kDirectoryStream), "vorna.directory.*", "directory", true,
                   [this](const StreamMessage& message) { OnCommand(message); });
    node_.OnStream(std::string(kClientStream), "vorna.client.*", "clients", true,
                   [this](const StreamMessage& message) { OnClientRecord(message); });
}

void DirectoryReplica::UpdateClientRecord(const SocketInformation& connection) {
    directory_.UpdateClientRecord(connection);
    // Only a GUID can name the record's subject; anything else stays on this server.
    if (connection.guid.empty() || !IsNodeName(connection.guid)) {
        return;
    }
    const std::string values =
        connection.computer_name + "\n" + connection.client_version + "\n" + connection.user_name;
    const auto now = std::chrono::steady_clock::now();
    // The entry is created empty for a new guid, so the fresh flag alone decides that the record
    // is published.
    auto [at, fresh] = published_.try_emplace(connection.guid);
    // For example, the same values seen 30 s after the last publish are skipped, while at 61 s
    // they go out again.
    if (!fresh && at->second.values == values && now - at->second.when < kRepublishAfter) {
        return;
    }
    // clear() invalidates `at`, so the entry is created again. After this, every client is
    // republished on its next update.
    if (published_.size() > kRememberedClients) {
        published_.clear();
        at = published_.try_emplace(connection.guid).first;
    }
    at->second = {values, now};
    node_.Publish(EncodeClientRecord(
        node_.Node(),
        ClientRecord{.guid = connection.guid,
                     .computer_name = connection.computer_name,
                     .client_version = connection.client_version,
                     .user_name = connection.user_name,
                     .last_contact = FormatContactStamp(std::chrono::system_clock::now())}));
}

void DirectoryReplica::ExecuteDirectoryCommand(SocketInformation& connection,
                                               std::string_view block) {
    directory_.ExecuteDirectoryCommand(connection, block);
    node_.Publish(EncodeDirectoryCommand(
        node_.Node(), command_prefix_ + "-" + std::to_string(next_command_++), block));
}

void DirectoryReplica::StreamDirectory(SocketInformation& connection) {
    directory_.StreamDirectory(connection);
}

void DirectoryReplica::OnCommand(const StreamMessage& message) {
    if (message.Header(kOriginHeader) == node_.Node()) {
        return;  // ran here already
    }
    if (message.data.size() > kLargestBody) {
        return;
    }
    trace_(kTraceBasic, "Cluster: directory command from ",
           message.Header(kOriginHeader).value_or("?"), "\n");
    // Managers here see the lists the command changed, as the manager who sent it did.
    std::string lists;
    // ApplyPeerCommand hands the callback the list text piece by piece, and the pieces are joined
    // into one message here.
    directory_.ApplyPeerCommand(message.data, [&lists](std::string_view part) { lists += part; });
    if (lists.empty()) {
        return;
    }
    // Every manager connection receives the same shared buffer instead of its own copy.
    const SharedMessage shared = std::make_shared<const std::string>(std::move(lists));
    for (const auto& entry : table_.Entries()) {
        if (entry->kind == ConnectionKind::Manager) {
            entry->Send(shared);
        }
    }
}

void DirectoryReplica::OnClientRecord(const StreamMessage& message) {
    if (message.Header(kOriginHeader) == node_.Node()) {
        return;
    }
    // A record whose guid fails IsNodeName is dropped, which is the same test the publishing side
    // applies.
    if (auto record = DecodeClientRecord(message.data); record && IsNodeName(record->guid)) {
        directory_.AddClientRecord(std::move(*record));
    }
}

}  // namespace vorna::server::cluster
