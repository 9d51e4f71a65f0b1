/*
 * Sorts each complete message into one class and hands it to the matching hook. Exact AUTH answers
 * set the shared result. Status, report and data messages are recognised only when the envelope
 * opens directly with their element and HasElement also finds that element. A missing hook drops
 * its class of message, since nothing falls through to the message hook.
 */
#include "client/connection/dispatch_block.hpp"

#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::client {

namespace proto = vorna::protocol;

namespace {

// True only when the envelope opening is followed at once by the element's open tag, so the same
// element further inside the message does not make it match.
bool StartsWithElement(std::string_view message, std::string_view element) {
    if (!message.starts_with(proto::kEnvelopeOpen)) {
        return false;
    }
    return message.substr(proto::kEnvelopeOpen.size()).starts_with(proto::OpenTag(element));
}

}  // namespace

MessageClass ClassifyMessage(std::string_view message) {
    if (message == proto::kAuthApproved) {
        return MessageClass::kAuthApproved;
    }
    if (message == proto::kAuthDeclined) {
        return MessageClass::kAuthDeclined;
    }
    // Both checks must pass: the leading open tag and HasElement on the same element; a message
    // failing either is tried against the next class and may end as other.
    if (StartsWithElement(message, proto::element::kStatus) &&
        proto::HasElement(message, proto::element::kStatus)) {
        return MessageClass::kStatus;
    }
    if (StartsWithElement(message, proto::element::kReport) &&
        proto::HasElement(message, proto::element::kReport)) {
        return MessageClass::kReport;
    }
    if (StartsWithElement(message, proto::element::kData) &&
        proto::HasElement(message, proto::element::kData)) {
        return MessageClass::kData;
    }
    return MessageClass::kOther;
}

void DispatchBlock(std::string_view message, const DispatchHooks& hooks,
                   std::atomic<int>& auth_result) {
    namespace el = proto::element;
    switch (ClassifyMessage(message)) {
        case MessageClass::kAuthApproved:
            auth_result = kAuthApproved;
            return;
        case MessageClass::kAuthDeclined:
            auth_result = kAuthDeclined;
            return;
        case MessageClass::kStatus:
            if (hooks.on_status) {
                hooks.on_status(
                    std::string(proto::ExtractValue(message, el::kStatus).value_or("")));
            }
            return;
        case MessageClass::kReport:
            if (hooks.on_report) {
                // A report whose element yields nothing gives empty text, so both parts come out
                // empty; each part is cut to its console width, 254 for the id and 49999 for the
                // details.
                const std::string_view report =
                    proto::ExtractValue(message, el::kReport).value_or("");
                hooks.on_report(proto::ExtractValueCut(report, el::kReportId, kReportIdWidth)
                                    .value_or(std::string()),
                                proto::ExtractValueCut(report, el::kDetails, kReportDetailsWidth)
                                    .value_or(std::string()));
            }
            return;
        case MessageClass::kData:
            if (hooks.on_data) {
                // Data messages go to the hook whole, envelope included, for it to take apart.
                hooks.on_data(std::string(message));
            }
            return;
        case MessageClass::kOther:
            if (hooks.on_message) {
                hooks.on_message(std::string(message));
            }
            return;
    }
}

}  // namespace vorna::client
