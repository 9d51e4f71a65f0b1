/*
 * Wraps the NATS C client: a connection that reconnects without limit, a JetStream context, stream
 * creation that falls back to fewer replicas, confirmed and plain publishing, plain subscriptions,
 * and durable pull consumers. StreamMessage takes ownership of one natsMsg, copies its subject,
 * data, headers and JetStream metadata at construction, and keeps the natsMsg until destruction so
 * that Ack can still reach it. Connect has to run first; until it has set up the connection and
 * the JetStream context, the other calls return false or nullptr. Close tears down the plain
 * subscriptions first, then the JetStream context, then the connection.
 */
#include "server/cluster/nats_link.hpp"

#include <nats/nats.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vorna::server::cluster {

namespace {

std::string StatusText(natsStatus status) {
    return natsStatus_GetText(status);
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// For example, "a, ,b," yields "a" and "b". Blank pieces are dropped, and the loop ends either on
// a piece with no comma or when the text runs out after a trailing comma.
std::vector<std::string> SplitClusterUrls(std::string_view setting) {
    std::vector<std::string> urls;
    while (!setting.empty()) {
        const auto comma = setting.find(',');
        std::string url = Trim(setting.substr(0, comma));
        if (!url.empty()) {
            urls.push_back(std::move(url));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        setting.remove_prefix(comma + 1);
    }
    return urls;
}

std::string RedactUrl(std::string_view url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const auto at = url.find('@', start);
    if (at == std::string_view::npos) {
        return std::string(url);
    }
    return std::string(url.substr(0, start)) + "***" + std::string(url.substr(at));
}

std::string SubjectToken(std::string_view text) {
    std::string token;
    for (const char c : text) {
        // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative
        // values.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            token += c;
        }
    }
    return token;
}

StreamMessage::StreamMessage(natsMsg* message) : message_(message) {
    subject = natsMsg_GetSubject(message);
    const int length = natsMsg_GetDataLength(message);
    if (length > 0) {
        data.assign(natsMsg_GetData(message), static_cast<std::size_t>(length));
    }
    const char** keys = nullptr;
    int count = 0;
    // Each header value is copied into a std::string before the keys array itself is freed.
    if (natsMsgHeader_Keys(message, &keys, &count) == NATS_OK) {
        for (int i = 0; i < count; ++i) {
            const char* value = nullptr;
            if (natsMsgHeader_Get(message, keys[i], &value) == NATS_OK && value != nullptr) {
                headers.emplace_back(keys[i], value);
            }
        }
        std::free(static_cast<void*>(keys));
    }
    jsMsgMetaData* meta = nullptr;
    // Only messages delivered through JetStream carry metadata; for any other message stored_ns,
    // sequence and deliveries stay 0.
    if (natsMsg_GetMetaData(&meta, message) == NATS_OK) {
        stored_ns = meta->Timestamp;
        sequence = meta->Sequence.Stream;
        deliveries = meta->NumDelivered;
        jsMsgMetaData_Destroy(meta);
    }
}

StreamMessage::~StreamMessage() {
    // The natsMsg lives until here because Ack still uses it.
    natsMsg_Destroy(message_);
}

std::optional<std::string> StreamMessage::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

bool StreamMessage::Ack() {
    return natsMsg_Ack(message_, nullptr) == NATS_OK;
}

// Each entry lives on the heap behind a unique_ptr, so its address, given to the library as the
// callback closure, stays fixed while plain_ grows.
struct NatsLink::PlainSubscription {
    PlainHandler handler;
    natsSubscription* subscription = nullptr;
    ~PlainSubscription() {
        // The destructor body unsubscribes and destroys the subscription before the handler member
        // is destroyed.
        if (subscription != nullptr) {
            natsSubscription_Unsubscribe(subscription);
            natsSubscription_Destroy(subscription);
        }
    }
};

NatsLink::NatsLink(Tracer trace) : trace_(std::move(trace)) {}

NatsLink::~NatsLink() {
    Close();
}

// Pointers are reset to null, so the destructor's second call does nothing and later calls fail at
// their null checks.
void NatsLink::Close() {
    plain_.clear();
    if (js_ != nullptr) {
        jsCtx_Destroy(js_);
        js_ = nullptr;
    }
    if (connection_ != nullptr) {
        natsConnection_Close(connection_);
        natsConnection_Destroy(connection_);
        connection_ = nullptr;
    }
}

std::optional<std::string> NatsLink::Connect(const std::vector<std::string>& urls,
                                             const std::string& name, StateListener listener) {
    if (urls.empty()) {
        return "no URL";
    }
    // The listener lives on the heap, so the closure address given to the C callbacks stays valid
    // for as long as listener_ holds it.
    listener_ = std::make_unique<StateListener>(std::move(listener));
    natsOptions* options = nullptr;
    if (natsOptions_Create(&options) != NATS_OK) {
        return "out of memory";
    }
    std::vector<const char*> servers;
    for (const auto& url : urls) {
        servers.push_back(url.c_str());
    }
    // Captureless lambdas convert to the plain function pointers the C callbacks need; the closure
    // is the StateListener.
    auto on_disconnect = [](natsConnection*, void* closure) {
        (*static_cast<StateListener*>(closure))(false);
    };
    auto on_reconnect = [](natsConnection*, void* closure) {
        (*static_cast<StateListener*>(closure))(true);
    };
    // Never give up: a cluster that is down for an hour is joined again when it is back.
    natsStatus status =
        natsOptions_SetServers(options, servers.data(), static_cast<int>(servers.size()));
    // Each setter runs only if every earlier one succeeded, and the first failure's text is
    // returned after the options are destroyed.
    if (status == NATS_OK)
        status = natsOptions_SetName(options, name.c_str());
    if (status == NATS_OK)
        status = natsOptions_SetMaxReconnect(options, -1);
    if (status == NATS_OK)
        status = natsOptions_SetReconnectWait(options, 250);
    if (status == NATS_OK)
        status = natsOptions_SetTimeout(options, 2000);
    // What is published while the link is down waits here (bounded) and goes out after.
    if (status == NATS_OK)
        status = natsOptions_SetReconnectBufSize(options, 8 * 1024 * 1024);
    if (status == NATS_OK)
        status = natsOptions_SetDisconnectedCB(options, on_disconnect, listener_.get());
    if (status == NATS_OK)
        status = natsOptions_SetReconnectedCB(options, on_reconnect, listener_.get());
    if (status == NATS_OK)
        status = natsOptions_SetRetryOnFailedConnect(options, true, on_reconnect, listener_.get());
    if (status != NATS_OK) {
        natsOptions_Destroy(options);
        return StatusText(status);
    }
    status = natsConnection_Connect(&connection_, options);
    natsOptions_Destroy(options);
    // Not yet connected is not an error: connection_ stays set and the JetStream context is still
    // created.
    if (status == NATS_NOT_YET_CONNECTED) {
        trace_("Cluster: no NATS node answers yet; trying on in the background\n");
    } else if (status != NATS_OK) {
        connection_ = nullptr;
        return StatusText(status);
    } else {
        (*listener_)(true);
    }
    jsOptions js_options;
    jsOptions_Init(&js_options);
    // A stop waits for the call under way: confirmations are not waited for long.
    js_options.Wait = 2000;
    if (const natsStatus js = natsConnection_JetStream(&js_, connection_, &js_options);
        js != NATS_OK) {
        return StatusText(js);
    }
    return std::nullopt;
}

bool NatsLink::Connected() const {
    return connection_ != nullptr &&
           natsConnection_Status(connection_) == NATS_CONN_STATUS_CONNECTED;
}

bool NatsLink::EnsureStream(const StreamSpec& spec) {
    if (js_ == nullptr) {
        return false;
    }
    std::vector<const char*> subjects;
    for (const auto& subject : spec.subjects) {
        subjects.push_back(subject.c_str());
    }
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    config.Name = spec.name.c_str();
    config.Subjects = subjects.data();
    config.SubjectsLen = static_cast<int>(subjects.size());
    config.Storage = js_FileStorage;
    // Seconds become nanoseconds; for example, 3600 becomes 3.6e12, and 0 stays 0.
    config.MaxAge = spec.max_age_seconds * 1000000000LL;
    config.MaxMsgsPerSubject =
        spec.max_messages_per_subject > 0 ? spec.max_messages_per_subject : -1;
    // This is a two-minute duplicate window: a publish that repeats a Nats-Msg-Id within it is
    // stored once.
    config.Duplicates = 120LL * 1000000000LL;
    // For example, with 3 replicas on a one-node cluster the first attempt fails, a trace is
    // written, and one copy is tried. When spec.replicas is already 1, the break after the first
    // failure prevents a second try.
    for (const int replicas : {spec.replicas, 1}) {
        config.Replicas = replicas;
        jsErrCode code = static_cast<jsErrCode>(0);
        jsStreamInfo* info = nullptr;
        const natsStatus status = js_AddStream(&info, js_, &config, nullptr, &code);
        if (info != nullptr) {
            jsStreamInfo_Destroy(info);
        }
        // A name-exists error counts as success; the existing stream's settings are neither
        // compared nor updated here.
        if (status == NATS_OK || code == JSStreamNameExistErr) {
            return true;
        }
        trace_("Cluster: stream " + spec.name + " with " + std::to_string(replicas) +
               " copies: " + StatusText(status) + " (" + std::to_string(code) + ")" +
               (replicas > 1 ? "; trying one copy\n" : "\n"));
        if (replicas == 1) {
            break;
        }
    }
    return false;
}

bool NatsLink::Publish(const std::string& subject, std::string_view data, const Headers& headers) {
    if (js_ == nullptr) {
        return false;
    }
    natsMsg* message = nullptr;
    if (natsMsg_Create(&message, subject.c_str(), nullptr, data.data(),
                       static_cast<int>(data.size())) != NATS_OK) {
        return false;
    }
    for (const auto& [key, value] : headers) {
        natsMsgHeader_Set(message, key.c_str(), value.c_str());
    }
    jsPubAck* ack = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    // This call blocks until the stream confirms or the 2000 ms Wait runs out. The ack is
    // destroyed unread, and only the status counts.
    const natsStatus status = js_PublishMsg(&ack, js_, message, nullptr, &code);
    if (ack != nullptr) {
        jsPubAck_Destroy(ack);
    }
    natsMsg_Destroy(message);
    return status == NATS_OK;
}

bool NatsLink::PublishPlain(const std::string& subject, std::string_view data) {
    // Plain publishing needs no JetStream context, so it works whenever connection_ exists, even
    // if creating js_ failed.
    return connection_ != nullptr &&
           natsConnection_Publish(connection_, subject.c_str(), data.data(),
                                  static_cast<int>(data.size())) == NATS_OK;
}

bool NatsLink::SubscribePlain(const std::string& subject, PlainHandler handler) {
    if (connection_ == nullptr) {
        return false;
    }
    auto entry = std::make_unique<PlainSubscription>();
    entry->handler = std::move(handler);
    // The payload is copied and the natsMsg destroyed before the handler runs on the library's
    // thread with a string it owns.
    auto on_message = [](natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
        const int length = natsMsg_GetDataLength(message);
        std::string data;
        if (length > 0) {
            data.assign(natsMsg_GetData(message), static_cast<std::size_t>(length));
        }
        natsMsg_Destroy(message);
        static_cast<PlainSubscription*>(closure)->handler(std::move(data));
    };
    if (natsConnection_Subscribe(&entry->subscription, connection_, subject.c_str(), on_message,
                                 entry.get()) != NATS_OK) {
        return false;
    }
    // The entry is kept only after a successful subscribe. On failure its destructor finds a null
    // subscription and does nothing.
    plain_.push_back(std::move(entry));
    return true;
}

std::unique_ptr<NatsLink::PullConsumer> NatsLink::Consume(const std::string& stream,
                                                          const std::string& filter,
                                                          const std::string& durable,
                                                          bool from_start) {
    if (js_ == nullptr) {
        return nullptr;
    }
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = stream.c_str();
    // Under explicit acks each message must be acked through StreamMessage::Ack; otherwise it is
    // delivered again after 30 s, here given in nanoseconds.
    options.Config.AckPolicy = js_AckExplicit;
    options.Config.DeliverPolicy = from_start ? js_DeliverAll : js_DeliverNew;
    // A message fanned out but not confirmed (the server died) comes back after this.
    options.Config.AckWait = 30LL * 1000000000LL;
    natsSubscription* subscription = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    // A durable name keeps the consumer's position on the server, so a later Consume with that
    // name resumes from it.
    const natsStatus status = js_PullSubscribe(&subscription, js_, filter.c_str(), durable.c_str(),
                                               nullptr, &options, &code);
    if (status != NATS_OK) {
        trace_("Cluster: consumer " + durable + " on " + stream + ": " + StatusText(status) + " (" +
               std::to_string(code) + ")\n");
        return nullptr;
    }
    return std::make_unique<PullConsumer>(subscription);
}

NatsLink::PullConsumer::PullConsumer(natsSubscription* subscription)
    : subscription_(subscription) {}

NatsLink::PullConsumer::~PullConsumer() {
    // The durable consumer stays in the cluster; only this subscription ends.
    natsSubscription_Destroy(subscription_);
}

std::vector<std::unique_ptr<StreamMessage>> NatsLink::PullConsumer::Fetch(int batch,
                                                                          std::int64_t wait_ms,
                                                                          bool& broken) {
    std::vector<std::unique_ptr<StreamMessage>> result;
    const auto take = [&result](natsMsgList& list) {
        for (int i = 0; i < list.Count; ++i) {
            result.push_back(std::make_unique<StreamMessage>(list.Msgs[i]));
            // The slot is nulled so that natsMsgList_Destroy leaves alone the messages now owned
            // by StreamMessage.
            list.Msgs[i] = nullptr;
        }
        natsMsgList_Destroy(&list);
    };
    // A request for many would wait for all of them (or the time-out): the first message
    // is waited for alone, so it is handed on at once, and what else is stored already
    // follows in one request that does not wait.
    natsMsgList list{};
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status = natsSubscription_Fetch(&list, subscription_, 1, wait_ms, &code);
    // A time-out leaves broken false and returns empty; any other failure sets it.
    broken = status != NATS_OK && status != NATS_TIMEOUT;
    if (status != NATS_OK) {
        natsMsgList_Destroy(&list);
        return result;
    }
    take(list);
    if (batch > 1) {
        jsFetchRequest request;
        jsFetchRequest_Init(&request);
        // For example, with batch 10 one message is awaited, then up to 9 messages already stored
        // follow without waiting. Expires takes nanoseconds.
        request.Batch = batch - 1;
        request.NoWait = true;
        request.Expires = wait_ms * 1000000LL;
        natsMsgList more{};
        if (natsSubscription_FetchRequest(&more, subscription_, &request) == NATS_OK) {
            take(more);
        } else {
            // A failed second request is ignored: the first message is still returned, and broken
            // keeps its value.
            natsMsgList_Destroy(&more);
        }
    }
    return result;
}

}  // namespace vorna::server::cluster
