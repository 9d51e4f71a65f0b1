// The server's link to the NATS cluster: one connection (reconnecting on its own to
// any URL of "ClusterUrl" or any node the cluster announces), JetStream streams, durable
// pull consumers and plain subjects. Every call here may wait for a network round trip:
// none of them runs on the server's event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;
struct __jsCtx;

namespace vorna::server::cluster {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One message taken from a stream; Ack tells the stream this consumer is done with it.
class StreamMessage {
  public:
    StreamMessage(__natsMsg* message);
    ~StreamMessage();
    StreamMessage(const StreamMessage&) = delete;
    StreamMessage& operator=(const StreamMessage&) = delete;

    std::string subject;
    std::string data;
    Headers headers;
    std::int64_t stored_ns = 0;    // when the stream stored it (ns since 1970)
    std::uint64_t sequence = 0;    // its place in the stream
    std::uint64_t deliveries = 0;  // 1 the first time this consumer got it

    // The value of the first header of that name; nullopt when there is none.
    std::optional<std::string> Header(std::string_view name) const;
    // Tells the stream this consumer is done with the message (no round trip).
    bool Ack();

  private:
    __natsMsg* message_;
};

struct StreamSpec {
    std::string name;
    std::vector<std::string> subjects;
    // 0: no limit.
    std::int64_t max_age_seconds = 0;
    std::int64_t max_messages_per_subject = 0;
    // Tried first; a cluster too small for it gets a single copy instead.
    int replicas = 3;
};

// Splits "nats://a:4222, nats://b:4222" into its URLs (blanks around each cut).
std::vector<std::string> SplitClusterUrls(std::string_view setting);
// A URL fit for traces: the user and password part replaced by "***".
std::string RedactUrl(std::string_view url);
// Keeps letters, digits, '-' and '_' (what a subject token and a consumer name may hold).
std::string SubjectToken(std::string_view text);

class NatsLink {
  public:
    using Tracer = std::function<void(const std::string&)>;
    using StateListener = std::function<void(bool connected)>;

    explicit NatsLink(Tracer trace);
    ~NatsLink();
    NatsLink(const NatsLink&) = delete;
    NatsLink& operator=(const NatsLink&) = delete;

    // Connects (the first attempt may fail: the library keeps trying in the background).
    // The error text when the URLs or options are unusable.
    std::optional<std::string> Connect(const std::vector<std::string>& urls,
                                       const std::string& name, StateListener listener);
    bool Connected() const;
    // Ends every subscription and the connection; no handler runs after it returns.
    void Close();

    // Creates the stream, or keeps it when it is there.
    bool EnsureStream(const StreamSpec& spec);

    // Stores the message in its stream and waits for the stream's confirmation. With
    // a "Nats-Msg-Id" header a repeated publish is stored once.
    bool Publish(const std::string& subject, std::string_view data, const Headers& headers);
    // A plain message, no confirmation.
    bool PublishPlain(const std::string& subject, std::string_view data);

    // Delivers what arrives on the subject to `handler` on a thread of the library.
    using PlainHandler = std::function<void(std::string data)>;
    bool SubscribePlain(const std::string& subject, PlainHandler handler);

    class PullConsumer;
    // The durable consumer named `durable` of every message on `filter`, created where
    // missing; nullptr when it cannot be made now.
    // A new consumer starts at the stream's start, or with what comes next.
    std::unique_ptr<PullConsumer> Consume(const std::string& stream, const std::string& filter,
                                          const std::string& durable, bool from_start);

  private:
    struct PlainSubscription;
    Tracer trace_;
    __natsConnection* connection_ = nullptr;
    __jsCtx* js_ = nullptr;
    std::unique_ptr<StateListener> listener_;
    std::vector<std::unique_ptr<PlainSubscription>> plain_;
};

class NatsLink::PullConsumer {
  public:
    PullConsumer(__natsSubscription* subscription);
    ~PullConsumer();
    PullConsumer(const PullConsumer&) = delete;
    PullConsumer& operator=(const PullConsumer&) = delete;

    // Up to `batch` messages, waiting at most `wait_ms` for the first; empty on a time-out
    // or a broken link (then `broken` is set).
    std::vector<std::unique_ptr<StreamMessage>> Fetch(int batch, std::int64_t wait_ms,
                                                      bool& broken);

  private:
    __natsSubscription* subscription_;
};

}  // namespace vorna::server::cluster
