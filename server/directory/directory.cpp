#include "server/directory/directory.hpp"

#include "common/tag_value.hpp"
#include "server/directory/directory_commands.hpp"
#include "server/directory/directory_stream.hpp"

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <optional>

namespace vorna::server {

namespace {

MessageSink SendTo(SocketInformation& connection) {
    return [&connection](std::string_view message) { connection.Send(message); };
}

}  // namespace

Directory::Directory(asio::io_context& io, platform::RegistryStore& store,
                     platform::Notifier& notifier, const Trace& trace, DirectoryOptions options)
    : io_(io),
      context_{store, notifier, trace},
      stream_chunk_(options.stream_chunk == 0 ? 1 : options.stream_chunk),
      records_(store, notifier, trace, options.record_batch) {}

Directory::~Directory() {
    *alive_ = false;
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
    });
}

void Directory::ExecuteDirectoryCommand(SocketInformation& connection, std::string_view block) {
    ExecuteDirectoryCommand(block, SendTo(connection));
}

void Directory::StreamDirectory(SocketInformation& connection) {
    auto owner = connection.weak_from_this().lock();
    if (!owner) {
        StreamDirectory(SendTo(connection));  // not a shared connection: all at once
        return;
    }
    // The client list shows every registration received so far, unless the store is
    // locked by another process: then the loop does not wait for it.
    records_.TryCommitAll(ClientRecordQueue::kLoopWait);
    const MessageSink send = SendTo(connection);
    StreamSubnetZones(context_, send);
    StreamCannedMessages(context_, send);
    StreamZones(context_, send);

    std::optional<platform::RegistryKey> clients;
    auto guids = ClientGuids(context_, clients);
    StreamClientCount(guids.size(), send);
    client_streams_.erase(&connection);  // what is left of an earlier list is not sent
    if (guids.empty()) {
        return;
    }
    auto stream = std::make_shared<ClientStream>(ClientStream{
        .key = &connection,
        .connection = owner,
        .clients = *clients,
        .guids = std::move(guids),
    });
    client_streams_[&connection] = stream;
    ContinueClientStream(stream);
}

void Directory::ContinueClientStream(const std::shared_ptr<ClientStream>& stream) {
    const auto entry = client_streams_.find(stream->key);
    if (entry == client_streams_.end() || entry->second != stream) {
        return;  // replaced by a newer list
    }
    const auto connection = stream->connection.lock();
    if (!connection || !connection->IsOpen()) {
        client_streams_.erase(entry);
        return;
    }
    const std::size_t end = std::min(stream->guids.size(), stream->next + stream_chunk_);
    // A turn's lines leave in one write: the console cuts messages by their envelope
    // tags, and one write per line cost a system call (and a wake-up of the console)
    // for every client of a large directory.
    std::string lines;
    for (; stream->next < end; ++stream->next) {
        lines += ClientLine(stream->clients, stream->guids[stream->next]);
    }
    connection->Send(std::make_shared<const std::string>(std::move(lines)));
    if (stream->next == stream->guids.size()) {
        client_streams_.erase(entry);
        return;
    }
    asio::post(io_, [this, alive = std::weak_ptr<bool>(alive_), stream] {
        const auto still = alive.lock();
        if (still && *still) {
            ContinueClientStream(stream);
        }
    });
}

void Directory::ExecuteDirectoryCommand(std::string_view block, const MessageSink& send) {
    if (protocol::Contains(block, kDeleteClientPrefix)) {
        // A record still waiting would bring a deleted client back.
        records_.TryCommitAll(ClientRecordQueue::kLoopWait);
    }
    const StreamRequest request = RunDirectoryCommands(context_, block);
    if (request.zones) {
        StreamZones(context_, send);
    }
    if (request.subnets) {
        StreamSubnetZones(context_, send);
    }
    if (request.canned) {
        StreamCannedMessages(context_, send);
    }
}

void Directory::StreamDirectory(const MessageSink& send) {
    records_.CommitAll();  // the client list shows every registration received so far
    StreamSubnetZones(context_, send);
    StreamCannedMessages(context_, send);
    StreamZones(context_, send);
    StreamClients(context_, send);
}

}  // namespace vorna::server
