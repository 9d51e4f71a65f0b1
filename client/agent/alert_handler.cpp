#include "client/agent/alert_handler.hpp"

#include "client/agent/alert_parser.hpp"
#include "common/delivery_forms.hpp"
#include "common/message_forms.hpp"

namespace vorna::client {

namespace proto = vorna::protocol;

AlertHandler::AlertHandler(Sender send, AlertPresenter& presenter, const EventWriter& events,
                           TraceOutput& trace)
    : send_(std::move(send)), presenter_(presenter), events_(events), trace_(trace) {}

void AlertHandler::Acknowledge(const std::string& message) {
    trace_.Write("\n" + message + "\n");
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
        Acknowledge(proto::BuildAcknowledgement(alert->message_id, 3));
        events_.WriteEvent(client_event::kSilentTest);
        return;
    }
    if (alert->IsClearCommand()) {
        shown_.clear();
        presenter_.ClearAll();
        events_.WriteEvent(client_event::kDismissedRemotely);
        return;
    }
    if (AlreadyShown(*alert)) {
        trace_.Write("Alert " + alert->message_id + " is on screen already.\n");
        SendAlertStatus(*alert);
        return;
    }
    events_.WriteEvent(client_event::kBroadcastReceived, {alert->message});
    const PresentationOutcome outcome = presenter_.PresentAlert(*alert, text);
    switch (outcome.kind) {
        case PresentationOutcome::Kind::kShown:
            NoteShown(*alert);
            SendAlertStatus(*alert);
            break;
        case PresentationOutcome::Kind::kFailed:
            Acknowledge(
                proto::BuildAlertOutcome(alert->message_id, proto::kOutcomeFailed, outcome.reason));
            break;
        case PresentationOutcome::Kind::kNoSession:
            Acknowledge(proto::BuildAlertOutcome(alert->message_id, proto::kOutcomeNoSession,
                                                 outcome.reason));
            break;
    }
}

bool AlertHandler::AlreadyShown(const AlertRecord& alert) {
    if (alert.message_id.empty()) {
        return false;
    }
    const auto at = shown_.find(alert.message_id);
    return at != shown_.end() && at->second > Clock::now();
}

void AlertHandler::NoteShown(const AlertRecord& alert) {
    if (alert.message_id.empty()) {
        return;
    }
    const auto now = Clock::now();
    std::erase_if(shown_, [now](const auto& entry) { return entry.second <= now; });
    if (shown_.size() >= kShownKept) {
        return;  // remembering more would be unbounded; a repeat then shows again
    }
    const int seconds =
        alert.timer > 0 && alert.dismiss_allowed != 0 ? alert.timer : kDefaultAlertSeconds;
    shown_[alert.message_id] = now + std::chrono::seconds(seconds);
}

void AlertHandler::SendAlertStatus(const AlertRecord& alert) {
    Acknowledge(
        proto::BuildEnvelopedAcknowledgement(alert.message_id, static_cast<int>(alert.kind)));
}

}  // namespace vorna::client
