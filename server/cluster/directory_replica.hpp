// The directory shared by every server of a cluster. Directory commands travel as a
// stream of changes: each server carries out every other server's commands in its own
// store, in the order they were stored, one transaction each, just as a manager's
// command runs here. Client records travel as the latest record per client (the stream
// keeps one message per client). Registrations refresh a record far more often than it
// changes: a client's record goes out when it changed, or once a minute at most.
#pragma once

#include "server/cluster/cluster_node.hpp"
#include "server/core/connection_table.hpp"
#include "server/core/dispatch_targets.hpp"
#include "server/directory/directory.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vorna::server::cluster {

// Lives on the event loop thread.
class DirectoryReplica : public DirectoryService {
  public:
    DirectoryReplica(Directory& directory, ClusterNode& node, const ConnectionTable& table,
                     const vorna::server::Trace& trace);

    // DirectoryService
    void UpdateClientRecord(const SocketInformation& connection) override;
    // The enrolment check is this server's own: a cluster must not bypass it.
    bool AdmitIdentity(SocketInformation& connection, std::string_view block) override {
        return directory_.AdmitIdentity(connection, block);
    }
    void ExecuteDirectoryCommand(SocketInformation& connection, std::string_view block) override;
    void StreamDirectory(SocketInformation& connection) override;

  private:
    void OnCommand(const StreamMessage& message);
    void OnClientRecord(const StreamMessage& message);

    struct Published {
        std::string values;
        std::chrono::steady_clock::time_point when;
    };

    Directory& directory_;
    ClusterNode& node_;
    const ConnectionTable& table_;
    const vorna::server::Trace& trace_;
    // Unique across restarts of this node: the start time and a count.
    std::string command_prefix_;
    std::uint64_t next_command_ = 1;
    std::unordered_map<std::string, Published> published_;
};

}  // namespace vorna::server::cluster
