/*
 * Turns each received alert text into an action. Test alerts are acknowledged at once. Clear
 * commands forget what is on screen and clear the presenter. Other alerts are checked by MessageID
 * against repeats and then handed to the presenter. Each outcome comes back through a callback
 * that holds the shared Gate, so ReportPresentation runs only while the handler exists. Claim
 * marks an ID as starting, NoteOutcome drops that mark, and NoteShown records the ID in shown_
 * with an expiry time, all under shown_mutex_.
 */
#include "client/agent/alert_handler.hpp"

#include "client/agent/alert_parser.hpp"
#include "common/delivery_forms.hpp"
#include "common/message_forms.hpp"

namespace vorna::client {

namespace proto = vorna::protocol;

AlertHandler::AlertHandler(Sender send, AlertPresenter& presenter, const EventWriter& events,
                           TraceOutput& trace)
    : send_(std::move(send)),
      presenter_(presenter),
      events_(events),
      trace_(trace),
      gate_(std::make_shared<Gate>()) {
    // Callbacks copy the shared_ptr to the Gate, so the Gate outlives the handler, and a late
    // outcome finds a null pointer instead of a dead handler.
    gate_->handler = this;
}

AlertHandler::~AlertHandler() {
    // Holding the gate's mutex waits for any callback already inside ReportPresentation to finish
    // before the pointer is cleared.
    std::lock_guard lock(gate_->mutex);
    gate_->handler = nullptr;
}

void AlertHandler::Acknowledge(const std::string& message) {
    trace_.Write("\n" + message + "\n");
    // A failed send is only traced; the message is not kept for a later retry.
    if (!send_(message)) {
        trace_.Write("The acknowledgement could not be sent: no connection.\n");
    }
}

void AlertHandler::HandleMessage(const std::string& text) {
    const auto alert = ParseAlert(text);
    if (!alert) {
        return;
    }
    trace_.Write("Color: " + std::to_string(alert->level) +
                 "\tSound: " + std::to_string(alert->sound) + "\n");
    if (alert->kind == AlertKind::kTest) {
        // Test alerts bypass the presenter and the repeat check entirely.
        Acknowledge(proto::BuildAcknowledgement(alert->message_id, 3));
        events_.WriteEvent(client_event::kSilentTest);
        return;
    }
    if (alert->IsClearCommand()) {
        {
            // Only shown_ is emptied; starting_ entries are removed when their outcomes arrive
            // through NoteOutcome.
            std::lock_guard lock(shown_mutex_);
            shown_.clear();
        }
        presenter_.ClearAll();
        events_.WriteEvent(client_event::kDismissedRemotely);
        return;
    }
    // If the same ID arrives again before its first outcome, the result is kStarting and nothing
    // is sent. If it arrives while still within its shown time, the result is kOnScreen and it is
    // acknowledged again.
    switch (Claim(*alert)) {
        case Seen::kOnScreen:
            trace_.Write("Alert " + alert->message_id + " is on screen already.\n");
            SendAlertStatus(*alert);
            return;
        case Seen::kStarting:
            // Its first delivery's outcome answers for both.
            trace_.Write("Alert " + alert->message_id + " is being put on screen already.\n");
            return;
        case Seen::kNew:
            break;
    }
    events_.WriteEvent(client_event::kBroadcastReceived, {alert->message});
    // The callback captures a copy of the record and the shared gate, not this, because it may run
    // on another thread after the handler is gone.
    presenter_.Present(*alert, text,
                       [gate = gate_, record = *alert](const PresentationOutcome& outcome) {
                           std::lock_guard lock(gate->mutex);
                           if (gate->handler != nullptr) {
                               gate->handler->ReportPresentation(record, outcome);
                           }
                       });
}

void AlertHandler::ReportPresentation(const AlertRecord& alert,
                                      const PresentationOutcome& outcome) {
    // Runs for every result, so a repeat of an alert that failed is treated as new.
    NoteOutcome(alert);
    switch (outcome.result) {
        case PresentationResult::kShown:
            NoteShown(alert);
            SendAlertStatus(alert);
            return;
        case PresentationResult::kFailed:
            trace_.Write("Alert " + alert.message_id +
                         " was not shown; it is not acknowledged: " + outcome.reason + "\n");
            // The server learns why, in a form that is no acknowledgement.
            Acknowledge(
                proto::BuildAlertOutcome(alert.message_id, proto::kOutcomeFailed, outcome.reason));
            return;
        case PresentationResult::kNoSession:
            trace_.Write("No user session could show alert " + alert.message_id +
                         "; it is not acknowledged: " + outcome.reason + "\n");
            Acknowledge(proto::BuildAlertOutcome(alert.message_id, proto::kOutcomeNoSession,
                                                 outcome.reason));
            return;
    }
}

AlertHandler::Seen AlertHandler::Claim(const AlertRecord& alert) {
    // An empty ID cannot be matched, so it is always new and never recorded.
    if (alert.message_id.empty()) {
        return Seen::kNew;
    }
    std::lock_guard lock(shown_mutex_);
    const auto at = shown_.find(alert.message_id);
    // An entry whose time has passed counts as not on screen; NoteShown prunes it later.
    if (at != shown_.end() && at->second > Clock::now()) {
        return Seen::kOnScreen;
    }
    if (starting_.contains(alert.message_id)) {
        return Seen::kStarting;
    }
    // When starting_ already holds kShownKept IDs, the new ID is not marked, so a repeat arriving
    // before its outcome is shown again.
    if (starting_.size() < kShownKept) {
        starting_.insert(alert.message_id);
    }
    return Seen::kNew;
}

void AlertHandler::NoteOutcome(const AlertRecord& alert) {
    std::lock_guard lock(shown_mutex_);
    starting_.erase(alert.message_id);
}

void AlertHandler::NoteShown(const AlertRecord& alert) {
    if (alert.message_id.empty()) {
        return;
    }
    const auto now = Clock::now();
    std::lock_guard lock(shown_mutex_);
    // Expired entries are pruned first so they do not use up the kShownKept room.
    std::erase_if(shown_, [now](const auto& entry) { return entry.second <= now; });
    if (shown_.size() >= kShownKept) {
        return;  // remembering more would be unbounded; a repeat then shows again
    }
    // A timer of 30 with dismiss_allowed 1 keeps the ID for 30 s. A timer of 30 with
    // dismiss_allowed 0, or a timer of 0, falls back to kDefaultAlertSeconds.
    const int seconds =
        alert.timer > 0 && alert.dismiss_allowed != 0 ? alert.timer : kDefaultAlertSeconds;
    shown_[alert.message_id] = now + std::chrono::seconds(seconds);
}

void AlertHandler::SendAlertStatus(const AlertRecord& alert) {
    // The alert's kind goes into the acknowledgement as its number.
    Acknowledge(
        proto::BuildEnvelopedAcknowledgement(alert.message_id, static_cast<int>(alert.kind)));
}

}  // namespace vorna::client
