#include "server/directory/directory.hpp"

#include "common/tag_value.hpp"
#include "server/directory/directory_commands.hpp"
#include "server/directory/directory_stream.hpp"

#include <chrono>

namespace vorna::server {

namespace {

MessageSink SendTo(SocketInformation& connection) {
    return [&connection](std::string_view message) { connection.Send(message); };
}

}  // namespace

Directory::Directory(asio::io_context& io, platform::RegistryStore& store,
                     platform::Notifier& notifier, const Trace& trace, DirectoryOptions options)
    : context_{store, notifier, trace},
      records_(io, store, notifier, trace, options.record_batch) {}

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
    StreamDirectory(SendTo(connection));
}

void Directory::ExecuteDirectoryCommand(std::string_view block, const MessageSink& send) {
    if (protocol::Contains(block, kDeleteClientPrefix)) {
        // A record still waiting would bring a deleted client back.
        records_.CommitAll();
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
