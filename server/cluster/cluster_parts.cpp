/*
 * Builds the cluster additions of one server. It derives the node's URLs and name from the
 * settings, wires the alert relay and the directory replica to that node, and then starts the
 * node. Destroying the object stops the node.
 */
#include "server/cluster/cluster_parts.hpp"

#include "platform/machine_identity.hpp"

namespace vorna::server::cluster {

namespace {

ClusterOptions OptionsFor(const ServerSettings& settings) {
    ClusterOptions options;
    options.urls = SplitClusterUrls(settings.cluster_url);
    options.node = NodeName(settings, platform::HostName());
    return options;
}

}  // namespace

std::string NodeName(const ServerSettings& settings, const std::string& host_name) {
    if (IsNodeName(settings.cluster_node)) {
        return settings.cluster_node;
    }
    std::string host = SubjectToken(host_name);
    if (host.empty()) {
        host = "vornaserver";
    }
    // The host part is capped at 48 characters. For example, host "db.01" with port 5222 gives the
    // token "db01" and the name "db01-5222".
    return host.substr(0, 48) + "-" + std::to_string(settings.server_port);
}

ClusterParts::ClusterParts(ServerContext& context, vorna::server::Directory& directory,
                           BroadcastEngine& engine)
    : node_(context.io, context.trace, OptionsFor(context.settings)),
      relay_(context.io, node_, engine, context.trace),
      replica_(directory, node_, context.table, context.trace) {
    // A ClusterNode setting that is present but rejected is reported together with the name that
    // was derived in its place.
    if (!context.settings.cluster_node.empty() && !IsNodeName(context.settings.cluster_node)) {
        context.trace(kTraceBasic,
                      "Cluster: \"ClusterNode\" may hold letters, digits, '-' and "
                      "'_' only; the node is called ",
                      node_.Node(), "\n");
    }
    // The node starts only after all members exist, so replica_ has already registered its stream
    // handlers in its constructor.
    node_.Start();
}

ClusterParts::~ClusterParts() {
    node_.Stop();
}

}  // namespace vorna::server::cluster
