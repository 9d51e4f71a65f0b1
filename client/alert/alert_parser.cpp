/*
 * Classifies a received text by which complete alert section it holds and copies the known
 * elements into an AlertRecord. Text fields are cut to their widths on character boundaries, and
 * numbers are read from a bounded prefix of their element. An element that is missing leaves the
 * record's default in place.
 */
#include "client/alert/alert_parser.hpp"

#include <array>
#include <utility>

#include "common/leading_int.hpp"
#include "common/utf8_cut.hpp"
#include "protocol/delivery_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::client {

namespace proto = vorna::protocol;

namespace {

bool HasSection(std::string_view text, std::string_view open, std::string_view close) {
    // Both tags only have to appear somewhere in the text; their order is not checked.
    return proto::Contains(text, open) && proto::Contains(text, close);
}

AlertKind KindOf(std::string_view text) {
    const std::array<std::pair<AlertKind, std::pair<std::string_view, std::string_view>>, 3>
        sections = {{{AlertKind::kBroadcast, {proto::kBroadcastOpen, proto::kBroadcastClose}},
                     {AlertKind::kBalloon, {proto::kBalloonOpen, proto::kBalloonClose}},
                     {AlertKind::kTest, {proto::kTestOpen, proto::kTestClose}}}};
    AlertKind kind = AlertKind::kNone;
    // Every section is tried and the last match is kept, so the array's order sets the priority.
    for (const auto& [candidate, tags] : sections) {
        if (HasSection(text, tags.first, tags.second)) {
            kind = candidate;
        }
    }
    return kind;
}

// Cut to the field's width, but never inside a character.
void ReadText(std::string_view text, std::string_view element, std::size_t width,
              std::string& field) {
    if (auto value = proto::ExtractValue(text, element)) {
        field = std::string(Utf8Cut(*value, width));
    }
}

void ReadNumber(std::string_view text, std::string_view element, int& field) {
    if (auto value = proto::ExtractValueCut(text, element, kAlertNumberWidth)) {
        field = LeadingInt(*value);
    }
}

}  // namespace

std::optional<AlertRecord> ParseAlert(std::string_view text) {
    AlertRecord alert;
    alert.kind = KindOf(text);
    if (alert.kind == AlertKind::kNone) {
        return std::nullopt;
    }
    namespace el = proto::element;
    ReadText(text, el::kBalloonTitle, kBalloonTitleWidth, alert.balloon_title);
    ReadText(text, el::kMessageId, kAlertMessageIdWidth, alert.message_id);
    ReadText(text, el::kAlertMessage, kAlertMessageWidth, alert.message);
    ReadNumber(text, el::kAlertLevel, alert.level);
    ReadNumber(text, el::kAlertSound, alert.sound);
    ReadNumber(text, el::kAlertTimer, alert.timer);
    // An AlertTimer of "-1" becomes 120 seconds; "0" stays 0 and makes a broadcast or balloon a
    // clear command.
    if (alert.timer == -1) {
        alert.timer = kDefaultAlertSeconds;
    }
    ReadNumber(text, el::kClientDismiss, alert.dismiss_allowed);
    int exercise = 0;
    ReadNumber(text, el::kAlertExercise, exercise);
    // Only exactly 1 marks a drill: "2" or an absent element leaves exercise false.
    alert.exercise = exercise == 1;
    return alert;
}

}  // namespace vorna::client
