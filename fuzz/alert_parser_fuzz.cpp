// ParseAlert on arbitrary received messages: fields stay within their widths, the kind
// matches a section that is really there, and the parse is repeatable.
#include <cstddef>
#include <cstdint>

#include "client/alert/alert_parser.hpp"
#include "fuzz/fuzz_support.hpp"
#include "protocol/protocol_tags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna;
    using fuzz::Check;
    const auto text = fuzz::AsText(data, size);
    // Texts longer than any wrapped alert are skipped.
    if (text.size() > protocol::kWrappedAlertMax) {
        return 0;
    }
    const auto alert = client::ParseAlert(text);
    // A rejected text is fine; only what the parser accepts is checked.
    if (!alert) {
        return 0;
    }
    Check(alert->message.size() <= client::kAlertMessageWidth);
    Check(alert->message_id.size() <= client::kAlertMessageIdWidth);
    Check(alert->balloon_title.size() <= client::kBalloonTitleWidth);
    // The kind must match an opening tag present somewhere in the text; any other kind aborts.
    switch (alert->kind) {
        case client::AlertKind::kBroadcast:
            Check(text.find(protocol::kBroadcastOpen) != text.npos);
            break;
        case client::AlertKind::kBalloon:
            Check(text.find(protocol::kBalloonOpen) != text.npos);
            break;
        case client::AlertKind::kTest:
            Check(text.find(protocol::kTestOpen) != text.npos);
            break;
        default:
            Check(false);
    }
    // A second parse of the same text must give the same fields, so the result depends on the text
    // alone.
    const auto again = client::ParseAlert(text);
    Check(again && again->message == alert->message && again->timer == alert->timer &&
          again->level == alert->level && again->kind == alert->kind);
    return 0;
}
