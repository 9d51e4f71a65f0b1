// The directory as a manager's console receives it: subnet zones, canned messages,
// zones and clients, each list in its own messages, read from the settings store.
//
// No message is longer than kStreamMessageMax bytes (the console's buffers are of that
// size). Where a list would not fit, whole records are left out and it is traced: the
// last members of a very large zone, the last canned messages of a very large list
// (whose count then says how many were sent).
#pragma once

#include "server/directory/directory_store.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorna::server {

inline constexpr std::size_t kStreamMessageMax = 65534;  // a 65,535-byte buffer, terminated

// Count, then one message per subnet zone (also with a count of 0).
void StreamSubnetZones(const DirectoryContext& context, const MessageSink& send);
// One message with the count and every canned message; texts under 2 characters go empty.
void StreamCannedMessages(const DirectoryContext& context, const MessageSink& send);
// Mode announcement, count, one message per zone (an empty list sends a count of 0).
void StreamZones(const DirectoryContext& context, const MessageSink& send);
// Mode announcement, count, one message per client (an empty list sends a count of 0).
void StreamClients(const DirectoryContext& context, const MessageSink& send);

// The zone list in its parts, for a sender that spreads it over several loop turns:
// the names (with the list key they are under), the announcement and count, and the
// message of one zone.
std::vector<std::string> ZoneNames(const DirectoryContext& context,
                                   std::optional<platform::RegistryKey>& zones);
void StreamZoneCount(std::size_t count, const MessageSink& send);
std::string ZoneMessage(const DirectoryContext& context, const platform::RegistryKey& zones,
                        std::string_view name);

// The client list in its parts, likewise:
// the GUIDs (with the list key they are under), the announcement and count, and the
// line of one client.
std::vector<std::string> ClientGuids(const DirectoryContext& context,
                                     std::optional<platform::RegistryKey>& clients);
void StreamClientCount(std::size_t count, const MessageSink& send);
std::string ClientLine(const platform::RegistryKey& clients, std::string_view guid);

}  // namespace vorna::server
