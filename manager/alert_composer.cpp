/*
 * Turns an AlertForm into one protocol request string, or into a refusal saying why none can be
 * sent. ComposeAlert checks in a fixed order: destinations first, then the timer, then the
 * builder's own verdict. It fills an AlertRequest with the joined zone and subnet lists and the
 * fields of the page kind, then hands it to the matching builder. HasDestination is also used on
 * its own by Clear Alerts.
 */
#include "manager/alert_composer.hpp"

#include <algorithm>

#include "common/leading_int.hpp"
#include "manager/alert_levels.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"

namespace vorna::manager {

namespace {

// Names joined by ";"; a name that would not fit the list is left out.
std::string JoinNames(const std::vector<std::string_view>& names) {
    std::string list;
    for (const auto name : names) {
        // The separator counts as one character only when something is already in the list, so the
        // first name may take the whole width.
        const std::size_t added = (list.empty() ? 0 : 1) + name.size();
        if (list.size() + added > kDestinationListWidth) {
            // The loop goes on rather than stopping, so a shorter name after one that did not fit
            // can still be added: with 9997 characters already in the list, "ABC" (4 with
            // separator) is skipped but "A" (2) fits.
            continue;
        }
        if (!list.empty()) {
            list += protocol::kListSeparator;
        }
        list += name;
    }
    return list;
}

std::vector<std::string_view> NamesOfType(const AlertForm& form, std::string_view type) {
    // The views point into form.selected and stay valid only while the form does; the type must
    // match exactly.
    std::vector<std::string_view> names;
    for (const auto& row : form.selected) {
        if (row.type == type) {
            names.push_back(row.name);
        }
    }
    return names;
}

}  // namespace

bool HasDestination(const AlertForm& form) {
    // The e-mail box counts as a destination only on the broadcast page; elsewhere it is ignored.
    const bool email = form.kind == AlertPageKind::kBroadcast && form.email;
    return form.broadcast_all || email || !form.selected.empty();
}

std::optional<std::string> TimerValue(const AlertForm& form) {
    // The silent-test page sends an empty timer whatever the timer fields hold, and the default
    // box wins over any typed text.
    if (form.kind == AlertPageKind::kSilentTest) {
        return std::string();
    }
    if (form.use_default_timer) {
        return std::string("-1");
    }
    // More digits than are sent would go out as another time: refused, not cut.
    if (form.timer_text.size() > kTimerTextWidth) {
        return std::nullopt;
    }
    const std::string& text = form.timer_text;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || LeadingInt(text) <= 0) {
        return std::nullopt;
    }
    // The digits go out as typed, not as the parsed number, so "007" is sent as "007".
    return text;
}

std::string ZoneList(const AlertForm& form) {
    auto names = NamesOfType(form, kZoneRowType);
    if (form.kind == AlertPageKind::kBroadcast && form.email) {
        // The marker goes after all zone names, so when the joined list is full it is the first
        // thing JoinNames drops.
        names.push_back(protocol::kEmailMarker);
    }
    return JoinNames(names);
}

std::string SubnetList(const AlertForm& form) {
    return JoinNames(NamesOfType(form, kSubnetRowType));
}

ComposeResult ComposeAlert(const AlertForm& form) {
    if (!HasDestination(form)) {
        return {Refusal::kNoDestination, {}};
    }
    const auto timer = TimerValue(form);
    if (!timer) {
        return {Refusal::kBadTimer, {}};
    }
    protocol::AlertRequest alert;
    alert.broadcast_all = form.broadcast_all;
    alert.zones = ZoneList(form);
    alert.subnets = SubnetList(form);
    // The silent test always includes the sender; on other pages the "not to self" box is
    // inverted.
    alert.self = form.kind == AlertPageKind::kSilentTest || !form.not_to_self;
    alert.timer = *timer;
    std::optional<std::string> request;
    switch (form.kind) {
        case AlertPageKind::kBroadcast:
            // An overlong message is cut to its width, not refused; an unknown level name gives 0
            // through LevelValue.
            alert.message = form.message.substr(0, kMessageTextWidth);
            alert.level = LevelValue(form.level_name);
            alert.sound = SoundValue(form.sound_name);
            alert.client_may_dismiss = form.allow_dismiss;
            alert.exercise = form.exercise;
            request = protocol::BuildBroadcastRequest(alert);
            break;
        case AlertPageKind::kBalloon:
            alert.message = form.message.substr(0, kMessageTextWidth);
            alert.balloon_title = form.balloon_title.substr(0, kBalloonTitleWidth);
            request = protocol::BuildBalloonRequest(alert);
            break;
        case AlertPageKind::kSilentTest:
            request = protocol::BuildTestRequest(alert);
            break;
    }
    // A builder that returns no value turns the whole form into kUnsendable.
    if (!request) {
        return {Refusal::kUnsendable, {}};
    }
    return {Refusal::kNone, std::move(*request)};
}

}  // namespace vorna::manager
