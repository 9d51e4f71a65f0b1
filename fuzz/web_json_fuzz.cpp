// Feeds arbitrary HTTP bodies to the API's JSON readers (alert, logon, Alertmanager
// webhook): they never crash, and whatever they accept stays within the limits the
// alert request and the agents rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/web/json_alert_reader.hpp"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckOrder(const vorna::server::web::AlertOrder& order) {
    using namespace vorna::server::web;
    Check(order.message.size() <= kMaxMessageLength);
    Check(order.level >= 0 && order.level <= 10);
    Check(order.sound >= -1 && order.sound <= 5);
    Check(!order.timer_seconds ||
          (*order.timer_seconds >= 1 && *order.timer_seconds <= kMaxTimerSeconds));
    for (const auto& zone : order.zones) {
        Check(!zone.empty() && zone.find_first_of(";<>\r\n") == std::string::npos);
    }
    // Either a whole request or a reason, never a cut one.
    const auto wire = BuildWireRequest(order);
    Check(wire.block.has_value() == wire.error.empty());
    if (wire.block) {
        Check(wire.block->ends_with("#EndOfLine.") && wire.block->size() <= 8191);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The API's body limit.
    if (size > 64 * 1024) {
        return 0;
    }
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    using namespace vorna::server::web;
    const auto alert = ReadAlertOrderJson(body);
    Check(alert.value.has_value() == alert.error.empty());
    if (alert.value) {
        Check(!alert.value->message.empty());
        CheckOrder(*alert.value);
    }
    const auto logon = ReadLogonJson(body);
    Check(logon.value.has_value() == logon.error.empty());
    if (logon.value) {
        Check(!logon.value->user.empty() && logon.value->user.size() <= 254);
        Check(!logon.value->password.empty() && logon.value->password.size() <= 254);
    }
    const auto webhook = ReadAlertmanagerJson(body);
    Check(webhook.value.has_value() == webhook.error.empty());
    if (webhook.value && !webhook.value->clear) {
        Check(!webhook.value->order.message.empty());
        CheckOrder(webhook.value->order);
    }
    return 0;
}
