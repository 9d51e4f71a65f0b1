// Alerts across the cluster: every alert this server accepts is stored in the alert
// stream; every alert another server stored reaches this server's recipients once, under
// its origin's MessageID, and their acknowledgements go back to the origin for its report.
#pragma once

#include "server/cluster/cluster_node.hpp"
#include "server/delivery/broadcast_engine.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>

namespace vorna::server::cluster {

struct AlertRelayOptions {
    // An alert without its own display time counts as ended after this long: a server
    // that was down longer does not show it any more.
    std::chrono::seconds untimed_alert_life{3600};
    // Alerts remembered as delivered (the stream may hand one over again after a crash).
    std::size_t remembered = 16384;
    // Acknowledgement lines wait this long to go to their origin together.
    std::chrono::milliseconds acknowledgement_batch{50};
};

// Lives on the event loop thread.
class AlertRelay {
  public:
    AlertRelay(asio::io_context& io, ClusterNode& node, BroadcastEngine& engine,
               const vorna::server::Trace& trace, AlertRelayOptions options = {});
    ~AlertRelay();

    // Whether an alert stored at `stored` is still shown at `now`.
    static bool StillActive(std::string_view block, std::chrono::system_clock::time_point stored,
                            std::chrono::system_clock::time_point now,
                            std::chrono::seconds untimed_life);

  private:
    void OnStored(const StreamMessage& message);
    void Forward(const std::string& origin, const std::string& message_id, std::string line);
    void FlushAcknowledgements();
    bool Remember(const std::string& key);

    ClusterNode& node_;
    BroadcastEngine& engine_;
    const vorna::server::Trace& trace_;
    AlertRelayOptions options_;
    std::unordered_set<std::string> delivered_;
    std::deque<std::string> delivered_order_;
    // origin -> MessageID -> lines waiting to go
    std::map<std::string, std::map<std::string, std::string>> waiting_lines_;
    asio::steady_timer flush_timer_;
    bool flush_armed_ = false;
};

}  // namespace vorna::server::cluster
