/*
 * Turns JSON request bodies into an alert order, a logon request, or an order built from an
 * Alertmanager webhook. Each reader first passes the body through ParseObject, which refuses deep
 * nesting with a quick scan, hands the body to nlohmann's parser with exceptions off, and requires
 * an object. Each reader fills ReadResult's error and returns at the first problem, setting value
 * only when every check passed. The level, sound and name rules are shared helpers, so a level or
 * zone name is judged the same way wherever it is read.
 */
#include "server/web/json_alert_reader.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace vorna::server::web {

namespace {

using nlohmann::json;

// Nesting deeper than this is no alert; the parser's recursion stays shallow.
constexpr int kMaxDepth = 16;
// title, user and password share the 254-byte limit with zone names.
constexpr std::size_t kMaxZones = 64;
constexpr std::size_t kMaxNameLength = 254;

// Counts open brackets outside string literals, tracking backslash escapes so that a quote or
// bracket inside a string is not counted; a 17th open level returns true. Closing brackets only
// lower the count, and whether the JSON is well formed is left to the parser.
bool TooDeep(std::string_view body) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) {
                return true;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

std::optional<json> ParseObject(std::string_view body, std::string& error) {
    if (TooDeep(body)) {
        error = "the body nests too deeply";
        return std::nullopt;
    }
    // With allow_exceptions false, malformed input yields a discarded value instead of throwing.
    json value = json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) {
        error = "the body is not valid JSON";
        return std::nullopt;
    }
    if (!value.is_object()) {
        error = "the body must be a JSON object";
        return std::nullopt;
    }
    return value;
}

// A string must be a name LevelByName knows, and an integer must lie between 0 and 10. A float
// such as 3.0, or any other type, fails, because only integer JSON numbers pass is_number_integer.
bool ReadLevel(const json& value, int& level, std::string& error) {
    if (value.is_string()) {
        if (auto found = LevelByName(value.get_ref<const std::string&>())) {
            level = *found;
            return true;
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        if (number >= 0 && number <= 10) {
            level = static_cast<int>(number);
            return true;
        }
    }
    error =
        "\"level\" must be a level name (Red, Orange, Yellow, Green, Blue, Test, Pink, "
        "Silver, White, Gray, Black) or a number from 0 to 10";
    return false;
}

// A level name whose level is above 5 is refused here, even though ReadLevel accepts it.
bool ReadSound(const json& value, int& sound, std::string& error) {
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (name == "none" || name == "None") {
            sound = -1;
            return true;
        }
        if (auto level = LevelByName(name); level && *level <= 5) {
            sound = *level;
            return true;
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        if (number >= -1 && number <= 5) {
            sound = static_cast<int>(number);
            return true;
        }
    }
    error =
        "\"sound\" must be \"none\", a sound name (Red, Orange, Yellow, Green, Blue, Test) "
        "or a number from -1 to 5";
    return false;
}

// Names must be 1 to 254 bytes and free of ; < > and line breaks.
bool ValidName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           name.find_first_of(";<>\r\n") == std::string::npos;
}

}  // namespace

ReadResult<AlertOrder> ReadAlertOrderJson(std::string_view body) {
    ReadResult<AlertOrder> result;
    auto object = ParseObject(body, result.error);
    if (!object) {
        return result;
    }
    // Any key outside this set fails the whole order; the key is cut to 64 bytes in the error.
    static const std::set<std::string> kKnown{"message", "kind",  "level",    "sound", "timer",
                                              "dismiss", "zones", "exercise", "title"};
    for (const auto& item : object->items()) {
        if (!kKnown.contains(item.key())) {
            result.error = "unknown field \"" + item.key().substr(0, 64) + "\"";
            return result;
        }
    }
    AlertOrder order;
    const auto message = object->find("message");
    if (message == object->end() || !message->is_string() ||
        message->get_ref<const std::string&>().empty()) {
        result.error = "\"message\" is required and must be a non-empty string";
        return result;
    }
    order.message = message->get<std::string>();
    // The length limit is enforced by refusal here, not by truncation.
    if (order.message.size() > kMaxMessageLength) {
        result.error = "\"message\" is longer than 1023 bytes";
        return result;
    }
    if (auto kind = object->find("kind"); kind != object->end()) {
        // A kind that is not a string reads as empty text and falls into the error branch.
        const std::string text = kind->is_string() ? kind->get<std::string>() : std::string();
        if (text == "broadcast") {
            order.kind = AlertKind::Broadcast;
        } else if (text == "balloon") {
            order.kind = AlertKind::Balloon;
        } else if (text == "test") {
            order.kind = AlertKind::Test;
        } else {
            result.error = "\"kind\" must be \"broadcast\", \"balloon\" or \"test\"";
            return result;
        }
    }
    // Test sets level 0 before level is read, so an explicit level still wins.
    if (order.kind == AlertKind::Test) {
        order.level = 0;
    }
    if (auto level = object->find("level"); level != object->end()) {
        if (!ReadLevel(*level, order.level, result.error)) {
            return result;
        }
    }
    // The default sound follows the final level, and an explicit sound then replaces it; for
    // example, level Red with sound none is silent.
    order.sound = DefaultSoundForLevel(order.level);
    if (auto sound = object->find("sound"); sound != object->end()) {
        if (!ReadSound(*sound, order.sound, result.error)) {
            return result;
        }
    }
    // A null timer counts as absent. The value is read as long long, so 0, negatives and anything
    // over kMaxTimerSeconds all fail.
    if (auto timer = object->find("timer"); timer != object->end() && !timer->is_null()) {
        if (!timer->is_number_integer() || timer->get<long long>() < 1 ||
            timer->get<long long>() > kMaxTimerSeconds) {
            result.error = "\"timer\" must be a whole number of seconds from 1 to 86400";
            return result;
        }
        order.timer_seconds = static_cast<int>(timer->get<long long>());
    }
    if (auto dismiss = object->find("dismiss"); dismiss != object->end()) {
        if (!dismiss->is_boolean()) {
            result.error = "\"dismiss\" must be true or false";
            return result;
        }
        order.client_may_dismiss = dismiss->get<bool>();
    }
    if (auto exercise = object->find("exercise"); exercise != object->end()) {
        if (!exercise->is_boolean()) {
            result.error = "\"exercise\" must be true or false";
            return result;
        }
        order.exercise = exercise->get<bool>();
    }
    if (auto title = object->find("title"); title != object->end()) {
        if (!title->is_string() || title->get_ref<const std::string&>().size() > kMaxNameLength) {
            result.error = "\"title\" must be a string of at most 254 bytes";
            return result;
        }
        order.balloon_title = title->get<std::string>();
    }
    // The size check counts duplicates too, so 65 entries fail even if fewer of the names differ;
    // duplicates are then dropped in first-seen order.
    if (auto zones = object->find("zones"); zones != object->end() && !zones->is_null()) {
        if (!zones->is_array() || zones->size() > kMaxZones) {
            result.error = "\"zones\" must be a list of at most 64 zone names";
            return result;
        }
        for (const auto& zone : *zones) {
            if (!zone.is_string() || !ValidName(zone.get_ref<const std::string&>())) {
                result.error =
                    "each zone must be a name of 1 to 254 bytes without ; < > or "
                    "line breaks";
                return result;
            }
            const auto& name = zone.get_ref<const std::string&>();
            if (std::find(order.zones.begin(), order.zones.end(), name) == order.zones.end()) {
                order.zones.push_back(name);
            }
        }
    }
    result.value = std::move(order);
    return result;
}

// Both fields must be non-empty strings of at most 254 bytes; other keys are ignored here.
ReadResult<LogonRequest> ReadLogonJson(std::string_view body) {
    ReadResult<LogonRequest> result;
    auto object = ParseObject(body, result.error);
    if (!object) {
        return result;
    }
    const auto user = object->find("user");
    const auto password = object->find("password");
    if (user == object->end() || !user->is_string() || password == object->end() ||
        !password->is_string() || user->get_ref<const std::string&>().empty() ||
        password->get_ref<const std::string&>().empty()) {
        result.error = "\"user\" and \"password\" are required strings";
        return result;
    }
    if (user->get_ref<const std::string&>().size() > kMaxNameLength ||
        password->get_ref<const std::string&>().size() > kMaxNameLength) {
        result.error = "\"user\" and \"password\" are at most 254 bytes";
        return result;
    }
    result.value = LogonRequest{user->get<std::string>(), password->get<std::string>()};
    return result;
}

ReadResult<WebhookOrder> ReadAlertmanagerJson(std::string_view body) {
    ReadResult<WebhookOrder> result;
    auto object = ParseObject(body, result.error);
    if (!object) {
        return result;
    }
    const auto alerts = object->find("alerts");
    if (alerts == object->end() || !alerts->is_array()) {
        result.error = "\"alerts\" is required and must be a list";
        return result;
    }
    // Returns the string at key, or empty when holder is not an object, the key is missing, or the
    // value is not a string.
    const auto text_of = [](const json& holder, const char* key) -> std::string {
        if (!holder.is_object()) {
            return {};
        }
        auto found = holder.find(key);
        return found != holder.end() && found->is_string() ? found->get<std::string>()
                                                           : std::string();
    };
    WebhookOrder webhook;
    // This level stays only when no alert fires. The first firing alert drops it to 1, and each
    // firing alert then raises it to its own level by max.
    webhook.order.level = 3;
    bool any_firing = false;
    std::string text;
    for (const auto& alert : *alerts) {
        if (!alert.is_object()) {
            result.error = "each alert must be an object";
            return result;
        }
        // Resolved alerts, and alerts with no summary, description or alertname, add nothing to
        // the text, level or zones.
        if (text_of(alert, "status") == "resolved") {
            continue;
        }
        const json empty = json::object();
        const json& labels = alert.contains("labels") ? alert["labels"] : empty;
        const json& annotations = alert.contains("annotations") ? alert["annotations"] : empty;
        std::string line = text_of(annotations, "summary");
        if (line.empty()) {
            line = text_of(annotations, "description");
        }
        if (line.empty()) {
            line = text_of(labels, "alertname");
        }
        if (line.empty()) {
            continue;
        }
        if (any_firing) {
            text += "; ";
        } else {
            webhook.order.level = 1;
        }
        any_firing = true;
        text += line;
        const std::string severity = text_of(labels, "severity");
        // critical or page gives 5, warning gives 4, info gives 1, and a missing or other value
        // gives 3; a warning alert and an info alert together give max(1, 4, 1) = 4.
        const int level = severity == "critical" || severity == "page" ? 5
                          : severity == "warning"                      ? 4
                          : severity == "info"                         ? 1
                                                                       : 3;
        webhook.order.level = std::max(webhook.order.level, level);
        // A missing or invalid vorna_zone label is skipped without an error, unlike zones in a
        // JSON order, and once there are 64 zones further names are dropped.
        const std::string zone = text_of(labels, "vorna_zone");
        if (ValidName(zone) &&
            std::find(webhook.order.zones.begin(), webhook.order.zones.end(), zone) ==
                webhook.order.zones.end() &&
            webhook.order.zones.size() < kMaxZones) {
            webhook.order.zones.push_back(zone);
        }
    }
    // With no firing alert, the webhook means clear, and the order keeps its initial level and has
    // no message.
    if (!any_firing) {
        webhook.clear = true;
        result.value = std::move(webhook);
        return result;
    }
    // The joined lines are cut to kMaxMessageLength rather than refused.
    if (text.size() > kMaxMessageLength) {
        text.resize(kMaxMessageLength);
    }
    webhook.order.message = std::move(text);
    // The sound is derived once, from the highest level found.
    webhook.order.sound = DefaultSoundForLevel(webhook.order.level);
    result.value = std::move(webhook);
    return result;
}

}  // namespace vorna::server::web
