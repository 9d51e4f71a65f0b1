// The UPDATE and DELETE commands a manager sends to change the directory: zones, subnet
// zones, canned messages and client records.
#pragma once

#include "server/directory/directory_store.hpp"

#include <string_view>

namespace vorna::server {

// The lists the manager is to receive again, streamed in this order.
struct StreamRequest {
    bool zones = false;
    bool subnets = false;
    bool canned = false;

    StreamRequest& operator|=(const StreamRequest& other) {
        zones |= other.zones;
        subnets |= other.subnets;
        canned |= other.canned;
        return *this;
    }
};

// Text that opens a delete-client command (records waiting to be stored go first).
inline constexpr std::string_view kDeleteClientPrefix = "<VORNA><DATA><DELETE><GUID>";

// Carries out every command of the block, one after another, each in one store
// transaction, and says which lists to stream back. A block without a well-formed
// command start is handled as one command.
StreamRequest RunDirectoryCommands(const DirectoryContext& context, std::string_view block);

// Runs the commands, then sends the lists they changed (zones, subnet zones, canned
// messages, in that order).
void RunDirectoryCommandsAndStream(const DirectoryContext& context, std::string_view block,
                                   const MessageSink& send);

}  // namespace vorna::server
