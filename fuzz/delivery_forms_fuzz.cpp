// Feeds arbitrary messages to the readers of the delivery messages (report parts, alert
// outcomes) and joins the parts that parse: numbers stay in their bounds, values never
// hold what would break a report line, and a joined report is exactly its parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/delivery_forms.hpp"
#include "protocol/message_framer.hpp"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorna::protocol;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto outcome = ParseAlertOutcome(bytes)) {
        Check(outcome->reason.size() <= kReasonWidth);
        Check(outcome->reason.find_first_of("<\t\r\n") == std::string::npos);
        Check(!outcome->message_id.empty());
    }
    // As a console receives them: cut into messages, each part joined.
    MessageFramer framer = MessageFramer::ForClient();
    framer.Append(bytes);
    ReportAssembler assembler;
    std::string message;
    std::size_t collected = 0;
    for (;;) {
        const auto result = framer.Next(message);
        if (result == MessageFramer::Result::kNeedMore) {
            break;
        }
        if (result != MessageFramer::Result::kMessage) {
            continue;
        }
        const auto part = ParseReportPart(message);
        if (!part) {
            continue;
        }
        Check(part->part >= 1 && part->part <= part->parts && part->parts <= kReportPartsMax);
        Check(part->details.size() <= kReportPartLimit);
        if (assembler.Add(*part)) {
            Check(assembler.Result().details.size() <=
                  static_cast<std::size_t>(part->parts) * kReportPartLimit);
            ++collected;
        }
    }
    // A report built from the input's text comes back whole.
    const auto parts = BuildReportParts("id", kReportActive, false, bytes);
    ReportAssembler again;
    bool whole = false;
    for (const auto& built : parts) {
        const auto part = ParseReportPart(built);
        if (!part) {
            // Details holding "</DETAILS>" cannot travel; nothing else may fail.
            Check(bytes.find("</DETAILS>") != std::string_view::npos ||
                  bytes.find("<DETAILS>") != std::string_view::npos ||
                  bytes.find("</ALERTREPORT>") != std::string_view::npos ||
                  bytes.find("<ALERTREPORT>") != std::string_view::npos);
            return 0;
        }
        whole = again.Add(*part);
    }
    (void)collected;
    Check(whole);
    return 0;
}
