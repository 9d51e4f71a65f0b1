/*
 * Translates an AlertOrder into the manager wire block the broadcast engine takes, and maps the
 * console's level names to numbers and default sounds.
 */
#include "server/web/alert_order.hpp"

#include "common/ascii_case.hpp"
#include "protocol/message_forms.hpp"

#include <array>
#include <utility>

namespace vorna::server::web {

namespace {

// Each level's value equals its index, which LevelName relies on when it indexes directly.
constexpr std::array<std::pair<std::string_view, int>, 11> kLevelNames{{
    {"Test", 0},
    {"Blue", 1},
    {"Green", 2},
    {"Yellow", 3},
    {"Orange", 4},
    {"Red", 5},
    {"Pink", 6},
    {"Silver", 7},
    {"White", 8},
    {"Gray", 9},
    {"Black", 10},
}};

std::string JoinZones(const std::vector<std::string>& zones) {
    std::string out;
    for (const auto& zone : zones) {
        out += zone;
        out += ';';
    }
    return out;
}

}  // namespace

// Matched without regard to case, so "red" and "RED" both give 5.
std::optional<int> LevelByName(std::string_view name) {
    for (const auto& [level_name, value] : kLevelNames) {
        if (EqualsIgnoreCase(level_name, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view LevelName(int level) {
    return level >= 0 && level <= 10 ? kLevelNames[static_cast<std::size_t>(level)].first
                                     : std::string_view("Red");
}

int DefaultSoundForLevel(int level) {
    if (level >= 0 && level <= 5) {
        return level;
    }
    // The extra colours share the first five sounds, loudest first.
    return level >= 6 && level <= 10 ? 11 - level : 5;
}

WireRequest BuildWireRequest(const AlertOrder& order) {
    protocol::AlertRequest request;
    // No zones means everybody. Each zone is followed by a semicolon, so {"A","B"} becomes "A;B;".
    request.broadcast_all = order.zones.empty();
    request.zones = JoinZones(order.zones);
    request.self = true;
    // An exercise is marked only by the prefix in the text itself.
    request.message = order.exercise ? std::string(kExercisePrefix) + order.message : order.message;
    request.level = order.level;
    request.sound = order.sound;
    // No timer is sent as "-1", leaving it to the client's default.
    request.timer = order.timer_seconds ? std::to_string(*order.timer_seconds) : "-1";
    request.balloon_title = order.balloon_title;
    request.client_may_dismiss = order.client_may_dismiss;
    std::optional<std::string> block;
    switch (order.kind) {
        case AlertKind::Broadcast:
            block = protocol::BuildBroadcastRequest(request);
            break;
        case AlertKind::Balloon:
            block = protocol::BuildBalloonRequest(request);
            break;
        case AlertKind::Test:
            block = protocol::BuildTestRequest(request);
            break;
    }
    if (!block) {
        return {std::nullopt,
                "a text holds a tag the agents look for (such as <AlertMessage> or </VORNA>), "
                "or the alert is longer than 8191 bytes"};
    }
    return {std::move(block), {}};
}

}  // namespace vorna::server::web
