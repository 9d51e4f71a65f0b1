#include "server/directory/directory.hpp"

#include "common/tag_value.hpp"
#include "server/directory/directory_commands.hpp"
#include "server/directory/directory_stream.hpp"

#include <asio/post.hpp>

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

// A client list on its way to one manager; the connection's drain wait holds it, so a
// closed connection or a newer list lets it go.
struct ClientList {
    platform::RegistryKey clients;
    std::vector<std::string> guids;
    std::size_t next = 0;
};

void SendClientLines(SocketInformation& connection, const std::shared_ptr<ClientList>& list,
                     const DirectoryOptions& options) {
    const std::size_t end = std::min(list->guids.size(), list->next + options.stream_chunk);
    // A part leaves in one write: the console cuts messages by their envelope tags, and
    // one write per line cost a system call (and a wake-up of the console) per client.
    std::string lines;
    for (; list->next < end; ++list->next) {
        lines += ClientLine(list->clients, list->guids[list->next]);
    }
    connection.Send(std::make_shared<const std::string>(std::move(lines)));
    if (list->next < list->guids.size()) {
        // The callback lives in the connection and runs only while it does.
        connection.WhenDrained(options.stream_mark, [&connection, list, options] {
            SendClientLines(connection, list, options);
        });
    }
}

}  // namespace

Directory::Directory(asio::io_context& io, platform::RegistryStore& store,
                     platform::Notifier& notifier, const Trace& trace, DirectoryOptions options)
    : context_{store, notifier, trace},
      options_(options),
      records_(io, store, notifier, trace, options.record_batch) {
    options_.stream_chunk = std::max<std::size_t>(options_.stream_chunk, 1);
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
    if (protocol::Contains(block, kDeleteClientPrefix)) {
        // A record still waiting would bring a deleted client back.
        records_.CommitAll();
    }
    RunDirectoryCommandsAndStream(context_, block, SendTo(connection));
}

void Directory::StreamDirectory(SocketInformation& connection) {
    records_.CommitAll();  // the client list shows every registration received so far
    const MessageSink send = SendTo(connection);
    StreamSubnetZones(context_, send);
    StreamCannedMessages(context_, send);
    StreamZones(context_, send);

    std::optional<platform::RegistryKey> clients;
    auto guids = ClientGuids(context_, clients);
    StreamClientCount(guids.size(), send);
    connection.WhenDrained(0, {});  // what is left of an earlier list is not sent
    if (guids.empty()) {
        return;
    }
    SendClientLines(connection,
                    std::make_shared<ClientList>(ClientList{*clients, std::move(guids)}), options_);
}

}  // namespace vorna::server
