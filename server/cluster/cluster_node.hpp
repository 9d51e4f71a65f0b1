// This server's place in a cluster: the NATS link with its own threads. Publishing
// waits on the link's thread (a stored alert is retried until the stream confirms it);
// each stream consumer fetches on a thread of its own; whatever arrives is handed to
// the event loop. Nothing here blocks the loop.
#pragma once

#include "server/cluster/cluster_messages.hpp"
#include "server/cluster/nats_link.hpp"
#include "server/core/trace.hpp"

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorna::server::cluster {

struct ClusterOptions {
    std::vector<std::string> urls;
    std::string node;  // this server's name in the cluster, a subject token
    // Copies of each stream kept by the cluster (fewer when it has fewer nodes).
    int replicas = 3;
    // How long a stored alert stays in its stream.
    std::int64_t alert_retention_seconds = 24 * 3600;
};

class ClusterNode {
  public:
    // Runs on the event loop; the message is acknowledged to its stream after it returns.
    using StreamHandler = std::function<void(const StreamMessage&)>;
    using PlainHandler = std::function<void(std::string data)>;

    ClusterNode(asio::io_context& io, const Trace& trace, ClusterOptions options);
    // Stop first.
    ~ClusterNode();
    ClusterNode(const ClusterNode&) = delete;
    ClusterNode& operator=(const ClusterNode&) = delete;

    const std::string& Node() const { return options_.node; }

    // Set up before Start.
    void OnStream(std::string stream, std::string filter, std::string durable_suffix,
                  bool from_start, StreamHandler handler);
    void OnPlain(std::string subject, PlainHandler handler);

    // Connects and sets up streams and consumers in the background.
    void Start();
    // Ends the consumers and the link thread; what is queued for publishing is dropped.
    void Stop();

    // Stored in its stream, retried until confirmed (or the server stops). While the
    // cluster cannot be reached at most kMostWaiting messages wait; more are dropped.
    static constexpr std::size_t kMostWaiting = 100000;
    void Publish(OutgoingMessage message);
    void PublishPlain(std::string subject, std::string data);

    bool LinkUp() const { return link_up_.load(); }

  private:
    struct Consumer {
        std::string stream;
        std::string filter;
        std::string durable;
        bool from_start = false;
        StreamHandler handler;
        std::thread thread;
    };

    void SetUp();
    void RunConsumer(Consumer& consumer);
    // Waits, unless the node stops meanwhile; false when it stops.
    bool Pause(std::chrono::milliseconds wait);
    void Trace(const std::string& line) const;

    asio::io_context& io_;
    const vorna::server::Trace& trace_;
    ClusterOptions options_;
    NatsLink link_;
    asio::thread_pool link_thread_{1};
    std::vector<std::unique_ptr<Consumer>> consumers_;
    std::vector<std::pair<std::string, PlainHandler>> plain_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool ready_ = false;  // streams are there
    bool stopping_ = false;
    std::atomic<bool> link_up_{false};
    std::atomic<std::size_t> waiting_{0};
};

}  // namespace vorna::server::cluster
