/*
 * Runs the cluster link off the event loop. Handlers are registered with OnStream and OnPlain
 * before Start. Start posts SetUp to the single link thread, which connects, subscribes plain
 * subjects and retries until each of the three streams exists, then sets ready_ to wake the
 * consumer threads. Each consumer thread fetches batches in a loop; every batch is handled on the
 * event loop and then acknowledged on the link thread. ready_ and stopping_ share one mutex and
 * condition variable, so Stop wakes every waiting thread at once.
 */
#include "server/cluster/cluster_node.hpp"

#include <asio/post.hpp>

#include <algorithm>

namespace vorna::server::cluster {

namespace {

// At most this many messages are taken per fetch.
constexpr int kFetchBatch = 256;
// A message stored while a pull request waits is handed over only when that request
// ends (measured with nats-server 2.9: every delivery took the whole wait), so the wait
// is short: it bounds how late an alert reaches the other servers' agents.
constexpr std::int64_t kFetchWaitMs = 50;
// Fetches that fail one after another before the consumer is made again.
constexpr int kBrokenFetchLimit = 8;

}  // namespace

ClusterNode::ClusterNode(asio::io_context& io, const vorna::server::Trace& trace,
                         ClusterOptions options)
    : io_(io),
      trace_(trace),
      options_(std::move(options)),
      link_([this](const std::string& line) { Trace(line); }) {}

ClusterNode::~ClusterNode() {
    Stop();
}

void ClusterNode::Trace(const std::string& line) const {
    trace_(kTraceBasic, line);
}

// The durable name is "vorna-<node>-<suffix>", so node "a" with suffix "alerts" gives
// "vorna-a-alerts". Consumers are held by unique_ptr, so the references their threads keep stay
// valid as the vector grows.
void ClusterNode::OnStream(std::string stream, std::string filter, std::string durable_suffix,
                           bool from_start, StreamHandler handler) {
    auto consumer = std::make_unique<Consumer>();
    consumer->stream = std::move(stream);
    consumer->filter = std::move(filter);
    consumer->durable = "vorna-" + options_.node + "-" + durable_suffix;
    consumer->from_start = from_start;
    consumer->handler = std::move(handler);
    consumers_.push_back(std::move(consumer));
}

void ClusterNode::OnPlain(std::string subject, PlainHandler handler) {
    plain_.emplace_back(std::move(subject), std::move(handler));
}

void ClusterNode::Start() {
    // Start spawns a thread for each consumer registered so far, which is why OnStream must come
    // before it.
    asio::post(link_thread_, [this] { SetUp(); });
    for (auto& consumer : consumers_) {
        consumer->thread = std::thread([this, &consumer = *consumer] { RunConsumer(consumer); });
    }
}

// Only the first call proceeds. Consumer threads are joined before the link thread is stopped;
// stopping the pool drops queued work not yet started.
void ClusterNode::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& consumer : consumers_) {
        if (consumer->thread.joinable()) {
            consumer->thread.join();
        }
    }
    link_thread_.stop();
    link_thread_.join();
    link_.Close();
}

// Returns false at once if stopping_ is already set, and early if Stop arrives during the wait.
bool ClusterNode::Pause(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, wait, [this] { return stopping_; });
    return !stopping_;
}

void ClusterNode::SetUp() {
    std::string shown;
    for (const auto& url : options_.urls) {
        // Each URL passes through RedactUrl before it is traced.
        shown += (shown.empty() ? "" : ", ") + RedactUrl(url);
    }
    Trace("Cluster: node " + options_.node + " joins through " + shown + "\n");
    // When Connect reports an error, SetUp returns without setting ready_, so consumer threads
    // keep waiting until Stop.
    if (auto error = link_.Connect(options_.urls, "vornaserver " + options_.node, [this](bool up) {
            link_up_ = up;
            Trace(up ? "Cluster: link up\n" : "Cluster: link down\n");
        })) {
        Trace("Cluster: cannot use \"ClusterUrl\": " + *error + "\n");
        return;
    }
    for (auto& entry : plain_) {
        PlainHandler& handler = entry.second;
        // The callback keeps a reference into plain_, so plain_ must not change after Start; the
        // data is handed to the event loop for the handler.
        link_.SubscribePlain(entry.first, [this, &handler](std::string data) {
            asio::post(io_,
                       [&handler, data = std::move(data)]() mutable { handler(std::move(data)); });
        });
    }
    // Only the alert stream ages messages out; the client stream keeps one message per subject,
    // which is one record per GUID.
    const StreamSpec specs[] = {
        {.name = std::string(kAlertStream),
         .subjects = {"vorna.alert.*"},
         .max_age_seconds = options_.alert_retention_seconds,
         .replicas = options_.replicas},
        {.name = std::string(kDirectoryStream),
         .subjects = {"vorna.directory.*"},
         .replicas = options_.replicas},
        {.name = std::string(kClientStream),
         .subjects = {"vorna.client.*"},
         .max_messages_per_subject = 1,
         .replicas = options_.replicas},
    };
    // JetStream may not have a leader yet when the cluster has just started.
    for (const StreamSpec& spec : specs) {
        // Each failed attempt waits 500 ms; a Stop during that wait ends SetUp.
        while (!link_.EnsureStream(spec)) {
            if (!Pause(std::chrono::milliseconds(500))) {
                return;
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
    }
    wake_.notify_all();
    Trace("Cluster: streams ready\n");
}

void ClusterNode::RunConsumer(Consumer& consumer) {
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return ready_ || stopping_; });
        if (stopping_) {
            return;
        }
    }
    std::unique_ptr<NatsLink::PullConsumer> pull;
    int broken_fetches = 0;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        // The pull consumer is created lazily and again after it is reset; each failure waits 500
        // ms before retrying.
        if (!pull) {
            pull = link_.Consume(consumer.stream, consumer.filter, consumer.durable,
                                 consumer.from_start);
            if (!pull) {
                if (!Pause(std::chrono::milliseconds(500))) {
                    return;
                }
                continue;
            }
            broken_fetches = 0;
            Trace("Cluster: consumer " + consumer.durable + " ready\n");
        }
        bool broken = false;
        auto messages = pull->Fetch(kFetchBatch, kFetchWaitMs, broken);
        if (broken) {
            // Each broken fetch pauses 250 ms, and the eighth broken fetch in a row drops the
            // consumer so it is created again, roughly 2 s after the first failure.
            if (++broken_fetches >= kBrokenFetchLimit) {
                Trace("Cluster: consumer " + consumer.durable + " is made again\n");
                pull.reset();
            }
            if (!Pause(std::chrono::milliseconds(250))) {
                return;
            }
            continue;
        }
        broken_fetches = 0;
        if (messages.empty()) {
            // An empty fetch loops straight back; the fetch's own wait paces the loop.
            continue;
        }
        // One hand-over per batch; the loop runs the handler, the link thread acknowledges.
        auto batch =
            std::make_shared<std::vector<std::unique_ptr<StreamMessage>>>(std::move(messages));
        // The shared batch keeps the messages alive across both posts, and a message is
        // acknowledged only after its handler has run on the event loop.
        asio::post(io_, [this, &handler = consumer.handler, batch] {
            for (const auto& message : *batch) {
                handler(*message);
            }
            asio::post(link_thread_, [batch] {
                for (const auto& message : *batch) {
                    message->Ack();
                }
            });
        });
    }
}

void ClusterNode::Publish(OutgoingMessage message) {
    // Messages that are waiting count until their retry loop ends; at kMostWaiting the new message
    // is dropped.
    if (waiting_.load() >= kMostWaiting) {
        Trace("Cluster: too much waits for the cluster; " + message.subject + " is dropped\n");
        return;
    }
    ++waiting_;
    asio::post(link_thread_, [this, message = std::move(message)] {
        // Done lowers the count on every exit from the lambda, including a return because the node
        // stops.
        struct Done {
            std::atomic<std::size_t>& waiting;
            ~Done() { --waiting; }
        } done{waiting_};
        auto wait = std::chrono::milliseconds(100);
        while (!link_.Publish(message.subject, message.data, message.headers)) {
            Trace("Cluster: publishing on " + message.subject + " is tried again\n");
            if (!Pause(wait)) {
                return;
            }
            // The retry waits grow 100, 200, 400, 800, 1600 ms, then stay at 2000 ms.
            wait = std::min(wait * 2, std::chrono::milliseconds(2000));
        }
    });
}

// Plain publishes are neither counted nor retried.
void ClusterNode::PublishPlain(std::string subject, std::string data) {
    asio::post(link_thread_, [this, subject = std::move(subject), data = std::move(data)] {
        link_.PublishPlain(subject, data);
    });
}

}  // namespace vorna::server::cluster
