/*
 * Builds and reads the delivery messages: an agent's alert outcome, a request for an alert's
 * report, and the report sent in parts. Builders cut or refuse values that came from a peer, so no
 * value can end an element or the message early. Parsers return nullopt for anything incomplete or
 * out of range, and ParseReportPart's range checks are what let ReportAssembler index its slots by
 * part number.
 */
#include "protocol/delivery_forms.hpp"

#include "common/leading_int.hpp"
#include "protocol/message_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

#include <algorithm>

namespace vorna::protocol {

// Each cut keeps the text before the stop, or all of it when find gives npos. Example: "PC-7\tlab"
// with width 200 gives "PC-7"; a 300-character id with no stop gives its first `width` characters.
std::string CutPeerValue(std::string_view value, std::size_t width) {
    value = value.substr(0, value.find_first_of("\t\r\n<"));
    value = value.substr(0, value.find(kEndMarker));
    return std::string(value.substr(0, width));
}

std::string BuildAlertOutcome(std::string_view message_id, std::string_view outcome,
                              std::string_view reason) {
    std::string out(kEnvelopeOpen);
    out += '<';
    out += element::kAlertOutcome;
    out += '>';
    // Every value is cut, so callers may pass peer text as it came; OUTCOME keeps at most 32
    // characters.
    AppendElement(out, element::kAckMessageId, CutPeerValue(message_id, kIdentityWidth));
    AppendElement(out, element::kOutcome, CutPeerValue(outcome, 32));
    AppendElement(out, element::kReason, CutPeerValue(reason, kReasonWidth));
    out += "</";
    out += element::kAlertOutcome;
    out += '>';
    out += kEnvelopeClose;
    return out;
}

std::optional<AlertOutcome> ParseAlertOutcome(std::string_view block) {
    const auto body = ExtractValue(block, element::kAlertOutcome);
    if (!body) {
        return std::nullopt;
    }
    const auto id = ExtractValue(*body, element::kAckMessageId);
    const auto outcome = ExtractValue(*body, element::kOutcome);
    // REASON is optional, but a block without a non-empty id or without OUTCOME is rejected.
    if (!id || id->empty() || !outcome) {
        return std::nullopt;
    }
    AlertOutcome result{CutPeerValue(*id, kIdentityWidth), CutPeerValue(*outcome, 32), {}};
    // An id that is nothing once cut (it began with a tag) names no alert.
    if (result.message_id.empty()) {
        return std::nullopt;
    }
    if (const auto reason = ExtractValue(*body, element::kReason)) {
        result.reason = CutPeerValue(*reason, kReasonWidth);
    }
    return result;
}

std::optional<std::string> BuildReportRequest(std::string_view message_id) {
    // Unlike the outcome builder, an id that would break the message is refused here, not cut; an
    // empty id passes.
    if (message_id.size() > kIdentityWidth ||
        message_id.find_first_of("<>\t\r\n") != std::string_view::npos ||
        message_id.find(kEndMarker) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out(kEnvelopeOpen);
    out += '<';
    out += element::kAlertReport;
    out += '>';
    AppendElement(out, element::kAckMessageId, message_id);
    out += "</";
    out += element::kAlertReport;
    out += '>';
    out += kEnvelopeClose;
    return out;
}

std::string BuildReportPart(const ReportPart& part) {
    std::string out(kEnvelopeOpen);
    out.reserve(part.details.size() + 256);
    out += '<';
    out += element::kAlertReport;
    out += '>';
    AppendElement(out, element::kReportId, CutPeerValue(part.report_id, kIdentityWidth));
    // Only the report id is cut here; state and details go in as given.
    AppendElement(out, element::kReportState, part.state);
    AppendElement(out, element::kExercise, part.exercise ? "1" : "0");
    AppendElement(out, element::kPart, std::to_string(part.part));
    AppendElement(out, element::kParts, std::to_string(part.parts));
    AppendElement(out, element::kDetails, part.details);
    out += "</";
    out += element::kAlertReport;
    out += '>';
    out += kEnvelopeClose;
    return out;
}

std::vector<std::string> BuildReportParts(std::string_view report_id, std::string_view state,
                                          bool exercise, std::string_view details) {
    std::vector<std::string_view> pieces;
    // At most kReportPartsMax pieces are made; text left after the last one is not sent.
    while (!details.empty() && static_cast<int>(pieces.size()) < kReportPartsMax) {
        std::size_t cut = details.size();
        if (cut > kReportPartLimit) {
            // Whole lines only; a single line longer than a part is cut where it must be.
            const std::size_t line_end = details.rfind('\n', kReportPartLimit - 1);
            cut = line_end == std::string_view::npos ? kReportPartLimit : line_end + 1;
        }
        pieces.push_back(details.substr(0, cut));
        details.remove_prefix(cut);
    }
    // Empty details still give one part, so an unknown report gets an answer.
    if (pieces.empty()) {
        pieces.emplace_back();
    }
    std::vector<std::string> parts;
    parts.reserve(pieces.size());
    const int count = static_cast<int>(pieces.size());
    for (int i = 0; i < count; ++i) {
        parts.push_back(BuildReportPart({std::string(report_id), std::string(state), exercise,
                                         i + 1, count, std::string(pieces[i])}));
    }
    return parts;
}

std::optional<ReportPart> ParseReportPart(std::string_view message) {
    const auto body = ExtractValue(message, element::kAlertReport);
    if (!body) {
        return std::nullopt;
    }
    const auto id = ExtractValue(*body, element::kReportId);
    const auto state = ExtractValue(*body, element::kReportState);
    const auto part = ExtractValue(*body, element::kPart);
    const auto parts = ExtractValue(*body, element::kParts);
    const auto details = ExtractValue(*body, element::kDetails);
    if (!id || !state || !part || !parts || !details) {
        return std::nullopt;
    }
    ReportPart result;
    result.report_id = CutPeerValue(*id, kIdentityWidth);
    result.state = CutPeerValue(*state, 16);
    // A missing EXERCISE counts as 0; only a leading value of 1 marks an exercise.
    result.exercise = LeadingInt(ExtractValue(*body, element::kExercise).value_or("0")) == 1;
    result.part = LeadingInt(*part);
    result.parts = LeadingInt(*parts);
    // These bounds are what ReportAssembler relies on: part - 1 is then a valid index into its
    // vector of `parts` slots. Details over the limit are refused, not cut.
    if (result.parts < 1 || result.parts > kReportPartsMax || result.part < 1 ||
        result.part > result.parts || details->size() > kReportPartLimit) {
        return std::nullopt;
    }
    result.details = std::string(*details);
    return result;
}

bool ReportAssembler::Add(const ReportPart& part) {
    // A new report id, another part count, or no collection in progress (first use, or the
    // previous report completed) starts over with every slot empty.
    if (part.report_id != whole_.report_id || part.parts != whole_.parts || pieces_.empty()) {
        whole_ = part;
        whole_.details.clear();
        pieces_.assign(static_cast<std::size_t>(part.parts), std::nullopt);
        missing_ = part.parts;
    }
    auto& slot = pieces_[static_cast<std::size_t>(part.part - 1)];
    // A repeated part replaces its slot without counting again. Example: PARTS 3 arriving as 2, 1,
    // 2, 3 leaves missing at 2, 1, 1, 0.
    if (!slot) {
        --missing_;
    }
    slot = part.details;
    // State and exercise follow the latest part received.
    whole_.state = part.state;
    whole_.exercise = part.exercise;
    if (missing_ > 0) {
        return false;
    }
    whole_.details.clear();
    // Joined in part-number order, not arrival order.
    for (auto& piece : pieces_) {
        whole_.details += *piece;
    }
    // Clearing makes the next Add start over, even for the same report id.
    pieces_.clear();
    return true;
}

}  // namespace vorna::protocol
