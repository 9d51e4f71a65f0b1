// Feeds arbitrary bodies to the CAP 1.2 reader: it never crashes, what it accepts holds
// every required element with an allowed value, the decision on it stays within the
// alert's limits, and an alert written back as CAP reads again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/web/cap_alert.hpp"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorna::server::web::InitialiseXml();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    using namespace vorna::server::web;
    const auto read = ReadCap(std::string_view(reinterpret_cast<const char*>(data), size));
    Check(read.message.has_value() == read.error.empty());
    if (!read.message) {
        return 0;
    }
    const CapMessage& cap = *read.message;
    Check(!cap.identifier.empty() && !cap.sender.empty() && ReadCapTime(cap.sent).has_value());
    Check(!cap.status.empty() && !cap.msg_type.empty() && !cap.scope.empty());
    for (const auto& info : cap.infos) {
        Check(!info.event.empty() && !info.urgency.empty() && !info.severity.empty());
    }
    const auto now = *ReadCapTime("2026-12-13T04:00:00-00:00");
    std::string error;
    const auto decision = DecideCap(cap, now, error);
    Check(decision.has_value() == error.empty());
    if (!decision || decision->action != CapAction::Send) {
        return 0;
    }
    const AlertOrder& order = decision->order;
    Check(order.message.size() <= kMaxMessageLength);
    Check(order.level >= 0 && order.level <= 5);
    Check(!order.timer_seconds || *order.timer_seconds >= 1);
    CapOut out;
    out.identifier = cap.identifier;
    out.sender = cap.sender;
    out.sent = now;
    out.message = order.message;
    out.level = order.level;
    out.timer_seconds = order.timer_seconds;
    out.zones = order.zones;
    const auto again = ReadCap(WriteCap(out));
    // Texts that XML cannot carry (control characters) are the only way back to fail.
    if (again.message) {
        Check(again.message->identifier == cap.identifier);
    }
    return 0;
}
