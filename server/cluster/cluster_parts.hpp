// What a server with "ClusterUrl" adds to the single server: the node, the alert relay
// and the shared directory, built around the server's own directory and alert delivery.
#pragma once

#include "common/server_settings.hpp"
#include "server/cluster/alert_relay.hpp"
#include "server/cluster/cluster_node.hpp"
#include "server/cluster/directory_replica.hpp"
#include "server/core/server_host.hpp"

#include <string>

namespace vorna::server::cluster {

// The node's name: "ClusterNode" when it is a subject token, else the host name and the
// server port.
std::string NodeName(const ServerSettings& settings, const std::string& host_name);

class ClusterParts {
  public:
    ClusterParts(ServerContext& context, Directory& directory, BroadcastEngine& engine);
    ~ClusterParts();

    DirectoryService& Directory() { return replica_; }
    // The loop has ended.
    void Stop() { node_.Stop(); }

  private:
    ClusterNode node_;
    AlertRelay relay_;
    DirectoryReplica replica_;
};

}  // namespace vorna::server::cluster
