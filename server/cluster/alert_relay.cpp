/*
 * Connects the local broadcast engine to the cluster in both directions. Each alert the engine
 * accepts is remembered under "node/MessageID" and published to the alert stream. Each alert read
 * back from the stream is decoded and dropped if it came from this node, was already remembered,
 * or has outlived its display time; otherwise it goes to local recipients. Their acknowledgement
 * lines are grouped per origin and MessageID and sent back when a short batching timer fires, and
 * batches addressed to this node are added to the engine's report.
 */
#include "server/cluster/alert_relay.hpp"

#include "common/leading_int.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::server::cluster {

AlertRelay::AlertRelay(asio::io_context& io, ClusterNode& node, BroadcastEngine& engine,
                       const vorna::server::Trace& trace, AlertRelayOptions options)
    : node_(node), engine_(engine), trace_(trace), options_(options), flush_timer_(io) {
    engine_.SetAcceptedListener([this](const AcceptedAlert& alert) {
        Remember(node_.Node() + "/" + alert.message_id);
        node_.Publish(EncodeAlert(node_.Node(), alert));
    });
    // Filters on every node's alert subject, this node's own included; OnStored drops those by
    // origin.
    node_.OnStream(std::string(kAlertStream), "vorna.alert.*", "alerts", false,
                   [this](const StreamMessage& message) { OnStored(message); });
    // Acknowledgements for this node's alerts come on a plain subject; batches that fail decoding
    // are ignored.
    node_.OnPlain(AcknowledgementSubject(node_.Node()), [this](std::string data) {
        if (auto batch = DecodeAcknowledgements(data)) {
            engine_.AddRelayedReportLines(batch->message_id, batch->lines);
        }
    });
}

// Clearing the listener stops new publishes through this object, and cancelling the timer makes a
// pending wait end with an error, so FlushAcknowledgements is not called.
AlertRelay::~AlertRelay() {
    engine_.SetAcceptedListener({});
    flush_timer_.cancel();
}

// The alert's own timer wins when its leading number is positive; otherwise untimed_life applies.
// Example: timer "90", stored 100 s ago gives 100 < 90, false, so the alert has ended. A `now`
// earlier than `stored` gives a negative age and counts as active.
bool AlertRelay::StillActive(std::string_view block, std::chrono::system_clock::time_point stored,
                             std::chrono::system_clock::time_point now,
                             std::chrono::seconds untimed_life) {
    std::chrono::seconds life = untimed_life;
    if (auto timer = protocol::ExtractValue(block, protocol::element::kAlertTimer)) {
        if (const int seconds = LeadingInt(*timer); seconds > 0) {
            life = std::chrono::seconds(seconds);
        }
    }
    return now - stored < life;
}

// Returns false for a key already held. At most options_.remembered keys are held, evicting the
// oldest first: with a limit of 2, inserting a, b and c drops a, so a later a counts as new.
bool AlertRelay::Remember(const std::string& key) {
    if (!delivered_.insert(key).second) {
        return false;
    }
    delivered_order_.push_back(key);
    while (delivered_order_.size() > options_.remembered) {
        delivered_.erase(delivered_order_.front());
        delivered_order_.pop_front();
    }
    return true;
}

void AlertRelay::OnStored(const StreamMessage& message) {
    auto relayed = DecodeAlert(message.data, message.headers);
    if (!relayed) {
        trace_(kTraceBasic, "Cluster: stored alert ", message.sequence, " is malformed; skipped\n");
        return;
    }
    if (relayed->origin == node_.Node()) {
        return;  // fanned out here when it was accepted
    }
    if (!Remember(relayed->origin + "/" + relayed->alert.message_id)) {
        return;  // handed over again after a lost confirmation: shown once
    }
    // The stream's store time in nanoseconds becomes a system_clock time point, comparable with
    // system_clock::now().
    const auto stored = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(message.stored_ns)));
    if (!StillActive(relayed->alert.block, stored, std::chrono::system_clock::now(),
                     options_.untimed_alert_life)) {
        trace_(kTraceBasic, "Cluster: ", relayed->alert.message_id, " from ", relayed->origin,
               " has ended; not shown\n");
        return;
    }
    // origin is copied by value into the callback because the engine may call it after relayed has
    // gone out of scope.
    const std::string origin = relayed->origin;
    engine_.DeliverRelayedAlert(relayed->alert,
                                [this, origin](const std::string& message_id, std::string line) {
                                    Forward(origin, message_id, std::move(line));
                                });
}

void AlertRelay::Forward(const std::string& origin, const std::string& message_id,
                         std::string line) {
    // Lines accumulate per origin and MessageID; a line that would bring the text to
    // kReportDetailsLimit or beyond is dropped. Only the first line of a quiet period arms the
    // timer, and later lines join that same flush.
    std::string& lines = waiting_lines_[origin][message_id];
    // The origin's report holds no more than this anyway.
    if (lines.size() + line.size() >= protocol::kReportDetailsLimit) {
        return;
    }
    lines += line;
    if (flush_armed_) {
        return;
    }
    flush_armed_ = true;
    flush_timer_.expires_after(options_.acknowledgement_batch);
    flush_timer_.async_wait([this](const std::error_code& error) {
        if (!error) {
            FlushAcknowledgements();
        }
    });
}

// The flag is cleared first so the next Forward arms a fresh timer; each origin/MessageID pair
// goes out as one message, and all pending lines are then discarded.
void AlertRelay::FlushAcknowledgements() {
    flush_armed_ = false;
    for (auto& [origin, alerts] : waiting_lines_) {
        for (auto& [message_id, lines] : alerts) {
            node_.PublishPlain(AcknowledgementSubject(origin),
                               EncodeAcknowledgements(message_id, lines));
        }
    }
    waiting_lines_.clear();
}

}  // namespace vorna::server::cluster
