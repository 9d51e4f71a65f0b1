// The UPDATE and DELETE commands a manager sends to change the directory: zones, subnet
// zones, canned messages and client records.
#pragma once

#include "server/directory/directory_store.hpp"

#include <string>
#include <string_view>
#include <vector>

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

// One change a command asks for, as the audit trail tells it.
struct DirectoryChange {
    std::string action;  // "updated" or "deleted"
    std::string what;    // "zone", "subnet zone", "canned message" or "client"
    std::string name;    // the name (a zone's "old -> new" when it is renamed), or GUID

    bool operator==(const DirectoryChange&) const = default;
};

// The changes the commands of a block ask for, in their order (whether the store then
// takes them or not).
std::vector<DirectoryChange> DescribeDirectoryCommands(std::string_view block);

// Runs the commands, then sends the lists they changed (zones, subnet zones, canned
// messages, in that order).
void RunDirectoryCommandsAndStream(const DirectoryContext& context, std::string_view block,
                                   const MessageSink& send);

}  // namespace vorna::server
