/*
 * Builds each wire message by appending elements to one string in the order the receiver reads
 * them. Values a person types are checked against tag lists (AlertTags, the AUTH list) and refused
 * with nullopt, while values from the system or peers go through PlainValue or ReportField, which
 * cut them. The three manager alert forms share BuildManagerRequest, and every alert request
 * passes through WithinServerBlock last, so a request over kServerBlockMax is refused rather than
 * sent.
 */
#include "protocol/message_forms.hpp"

#include <initializer_list>
#include <vector>

#include "protocol/delivery_forms.hpp"
#include "protocol/protocol_tags.hpp"
#include "protocol/tag_value.hpp"

namespace vorna::protocol {

void AppendElement(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
}

// The number is written in decimal, so -1 becomes "-1".
void AppendElement(std::string& out, std::string_view name, int value) {
    AppendElement(out, name, std::to_string(value));
}

namespace {

// The dismiss part of the sender's form, and of the broadcast form with its line feed.
constexpr std::string_view kNoDismiss = "<ClientDismiss>0</ClientDismiss>";
// The broadcast form puts the dismiss part among elements that each end with a line feed; the
// sender form writes kNoDismiss straight after BroadcastMessage without one.
constexpr std::string_view kNoDismissLine = "<ClientDismiss>0</ClientDismiss>\n";

// When the literal is absent, find gives npos and substr(0, npos) keeps the whole value; "ab<c"
// cut at "<" gives "ab".
std::string_view CutAtFirst(std::string_view value, std::string_view literal) {
    return value.substr(0, value.find(literal));
}

// A value from the system or a peer, cut where it could start a tag or the end marker.
std::string_view PlainValue(std::string_view value, std::size_t width) {
    // The cuts come before the width, so "abc<x" with width 2 gives "ab" and a value of only "<x"
    // gives an empty element.
    value = CutAtFirst(CutAtFirst(value, "<"), kEndMarker);
    return value.substr(0, width);
}

// A plain substring match over every tag; the first hit stops the search.
bool HoldsAny(std::string_view value, const std::vector<std::string>& tags) {
    for (const auto& tag : tags) {
        if (Contains(value, tag)) {
            return true;
        }
    }
    return false;
}

// Both the open and the close form of each name go in, so either one alone counts as a hit and the
// list is twice as long as the names.
std::vector<std::string> TagsOf(std::initializer_list<std::string_view> element_names) {
    std::vector<std::string> tags;
    for (const auto name : element_names) {
        tags.push_back(OpenTag(name));
        tags.push_back(CloseTag(name));
    }
    return tags;
}

// Every tag a server or client looks for in an alert request or wrapped alert.
const std::vector<std::string>& AlertTags() {
    // Built once on first call and then reused by every alert builder.
    static const std::vector<std::string> tags = TagsOf({
        element::kEnvelope,
        element::kBroadcastContainer,
        element::kBalloonContainer,
        element::kTestContainer,
        element::kMessageId,
        element::kBroadcastMessage,
        element::kAlertZone,
        element::kAlertSubnet,
        element::kAlertSelf,
        element::kAlertMessage,
        element::kAlertLevel,
        element::kAlertSound,
        element::kAlertTimer,
        element::kBalloonTitle,
        element::kClientDismiss,
    });
    return tags;
}

bool AnyHoldsAlertTag(std::initializer_list<std::string_view> values) {
    for (const auto value : values) {
        if (HoldsAny(value, AlertTags())) {
            return true;
        }
    }
    return false;
}

// A request exactly kServerBlockMax bytes long is still accepted; only longer ones are refused.
std::optional<std::string> WithinServerBlock(std::string request) {
    if (request.size() > kServerBlockMax) {
        return std::nullopt;
    }
    return request;
}

// The manager's three forms differ only in the container and the dismiss part.
std::optional<std::string> BuildManagerRequest(std::string_view open, std::string_view close,
                                               const AlertRequest& alert,
                                               std::string_view dismiss_part) {
    // Checked before anything is built; level and sound are ints and cannot carry a tag.
    if (AnyHoldsAlertTag(
            {alert.zones, alert.subnets, alert.message, alert.timer, alert.balloon_title})) {
        return std::nullopt;
    }
    std::string out;
    // 256 bytes cover the fixed tags; this only reserves capacity and sets no limit.
    out.reserve(256 + alert.zones.size() + alert.subnets.size() + alert.message.size() +
                alert.balloon_title.size() + alert.timer.size());
    out += open;
    AppendElement(out, element::kBroadcastMessage, alert.broadcast_all ? 1 : 0);
    AppendElement(out, element::kAlertZone, alert.zones);
    AppendElement(out, element::kAlertSubnet, alert.subnets);
    AppendElement(out, element::kAlertSelf, alert.self ? 1 : 0);
    AppendElement(out, element::kAlertMessage, alert.message);
    out += '\n';
    AppendElement(out, element::kAlertLevel, alert.level);
    out += '\n';
    AppendElement(out, element::kAlertSound, alert.sound);
    out += '\n';
    AppendElement(out, element::kAlertTimer, alert.timer);
    out += '\n';
    AppendElement(out, element::kBalloonTitle, alert.balloon_title);
    out += '\n';
    out += dismiss_part;
    // The test form never carries AlertExercise, even when exercise is set, because its open tag
    // is compared with kTestOpen.
    if (alert.exercise && open != kTestOpen) {
        AppendElement(out, element::kAlertExercise, 1);
        out += '\n';
    }
    out += close;
    // The end marker follows CR LF and counts toward the size WithinServerBlock checks.
    out += "\r\n";
    out += kEndMarker;
    return WithinServerBlock(std::move(out));
}

// The text is not cut here; callers pass only fixed words and numbers.
std::string BuildStatus(std::string_view text) {
    std::string out;
    out += kEnvelopeOpen;
    AppendElement(out, element::kStatus, text);
    out += kEnvelopeClose;
    return out;
}

std::string BroadcastCounts(int last_send_result, int success_count) {
    return std::to_string(last_send_result) + " bytes sent to " + std::to_string(success_count) +
           " clients.";
}

}  // namespace

std::string BuildRegistration(const Registration& registration) {
    // Joined as "major,minor,detail", for example 10, 0 and "Windows" give "10,0,Windows"; the
    // detail is cut first and the whole string is cut again to kIdentityWidth when appended.
    const std::string os_version = std::to_string(registration.os_major) + "," +
                                   std::to_string(registration.os_minor) + "," +
                                   std::string(PlainValue(registration.os_detail, kIdentityWidth));
    std::string out;
    out += kEnvelopeOpen;
    AppendElement(out, element::kClientVersion,
                  PlainValue(registration.client_version, kClientVersionWidth));
    AppendElement(out, element::kGuid, PlainValue(registration.guid, kIdentityWidth));
    AppendElement(out, element::kSid, PlainValue(registration.sid, kIdentityWidth));
    AppendElement(out, element::kDomainName, PlainValue(registration.domain_name, kIdentityWidth));
    AppendElement(out, element::kUserName, PlainValue(registration.user_name, kIdentityWidth));
    AppendElement(out, element::kComputerName,
                  PlainValue(registration.computer_name, kComputerNameWidth));
    AppendElement(out, element::kOsVersion, std::string_view(os_version).substr(0, kIdentityWidth));
    // When there is no token, the element is left out entirely rather than sent empty.
    if (!registration.enrol_token.empty()) {
        AppendElement(out, element::kEnrolToken,
                      PlainValue(registration.enrol_token, kIdentityWidth));
    }
    out += kEnvelopeClose;
    out += "\r\n";
    return out;
}

std::optional<std::string> BuildAuthRequest(std::string_view user_name, std::string_view password) {
    // Built once: the open and close tags of the four elements plus the end marker.
    static const std::vector<std::string> tags = [] {
        auto list =
            TagsOf({element::kEnvelope, element::kAuth, element::kUsername, element::kPassword});
        list.emplace_back(kEndMarker);
        return list;
    }();
    for (const auto value : {user_name, password}) {
        // The length is checked first, so a value of exactly kAuthValueWidth passes on to the tag
        // check.
        if (value.size() > kAuthValueWidth || HoldsAny(value, tags)) {
            return std::nullopt;
        }
    }
    std::string out;
    out += kEnvelopeOpen;
    out += OpenTag(element::kAuth);
    AppendElement(out, element::kUsername, user_name);
    AppendElement(out, element::kPassword, password);
    out += CloseTag(element::kAuth);
    out += kEnvelopeClose;
    return out;
}

std::string BuildAcknowledgement(std::string_view message_id, int alert_style) {
    std::string inner;
    // STATUS wraps MessageID and AlertStyle without an envelope; the enveloped form adds only
    // kEnvelopeOpen and kEnvelopeClose around this string.
    AppendElement(inner, element::kAckMessageId, PlainValue(message_id, kMessageIdWidth));
    AppendElement(inner, element::kAlertStyle, alert_style);
    std::string out;
    AppendElement(out, element::kStatus, inner);
    return out;
}

std::string BuildEnvelopedAcknowledgement(std::string_view message_id, int alert_style) {
    std::string out;
    out += kEnvelopeOpen;
    out += BuildAcknowledgement(message_id, alert_style);
    out += kEnvelopeClose;
    return out;
}

std::optional<std::string> BuildBroadcastRequest(const AlertRequest& alert) {
    // The dismiss line goes in only when the client may not dismiss; the balloon and test forms
    // always pass an empty part, so client_may_dismiss has no effect on them.
    return BuildManagerRequest(kBroadcastOpen, kBroadcastClose, alert,
                               alert.client_may_dismiss ? std::string_view{} : kNoDismissLine);
}

std::optional<std::string> BuildBalloonRequest(const AlertRequest& alert) {
    return BuildManagerRequest(kBalloonOpen, kBalloonClose, alert, {});
}

std::optional<std::string> BuildTestRequest(const AlertRequest& alert) {
    return BuildManagerRequest(kTestOpen, kTestClose, alert, {});
}

std::string BuildClearRequest() {
    std::string out;
    out += kBroadcastOpen;
    AppendElement(out, element::kBroadcastMessage, 1);
    // No line breaks separate these elements, unlike the alert forms.
    AppendElement(out, element::kAlertZone, "");
    AppendElement(out, element::kAlertTimer, 0);
    out += kBroadcastClose;
    out += "\r\n";
    out += kEndMarker;
    return out;
}

std::optional<std::string> BuildSenderRequest(const AlertRequest& alert) {
    // Only message and timer are checked, because this form writes no zones, subnets or title.
    if (AnyHoldsAlertTag({alert.message, alert.timer})) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(200 + alert.message.size() + alert.timer.size());
    out += kBroadcastOpen;
    AppendElement(out, element::kBroadcastMessage, 1);
    if (!alert.client_may_dismiss) {
        out += kNoDismiss;
    }
    if (alert.exercise) {
        AppendElement(out, element::kAlertExercise, 1);
    }
    AppendElement(out, element::kAlertMessage, alert.message);
    out += '\n';
    AppendElement(out, element::kAlertLevel, alert.level);
    out += '\n';
    AppendElement(out, element::kAlertSound, alert.sound);
    out += '\n';
    AppendElement(out, element::kAlertTimer, alert.timer);
    // The sender form ends with CR LF after the timer and CR LF CR LF after the container, where
    // the manager forms end with a single CR LF before the marker.
    out += "\r\n";
    out += kBroadcastClose;
    out += "\r\n\r\n";
    out += kEndMarker;
    return WithinServerBlock(std::move(out));
}

std::string BuildClientsConnectedStatus(int connection_count) {
    return BuildStatus("Clients Connected: " + std::to_string(connection_count));
}

std::string BuildWrappedAlert(std::string_view message_id, std::string_view block) {
    std::string out;
    out += kEnvelopeOpen;
    // Cut only to kMessageIdWidth here, not at '<'.
    AppendElement(out, element::kMessageId, message_id.substr(0, kMessageIdWidth));
    // room is what kWrappedAlertMax leaves after the envelope, the MessageID element and the
    // closing envelope; for a 40-byte prefix and an 8-byte close it is kWrappedAlertMax minus 48,
    // so the result never exceeds kWrappedAlertMax.
    const std::size_t room = kWrappedAlertMax - out.size() - kEnvelopeClose.size();
    out += block.substr(0, room);
    out += kEnvelopeClose;
    return out;
}

std::string BuildBroadcastCompleteStatus(int last_send_result, int success_count) {
    return BuildStatus("Broadcasting complete.  " +
                       BroadcastCounts(last_send_result, success_count));
}

std::string BuildEmailBroadcastCompleteStatus(int last_send_result, int success_count) {
    return BuildStatus("E-mail broadcast complete.  Computer broadcasting complete: " +
                       BroadcastCounts(last_send_result, success_count));
}

namespace {

std::string_view ReportField(std::string_view value) {
    // find_first_of gives npos when none of tab, CR, LF or '<' occurs, and the whole value then
    // goes on to the end-marker cut.
    return CutAtFirst(value.substr(0, value.find_first_of("\t\r\n<")), kEndMarker);
}

}  // namespace

std::string BuildReportLine(const ReportLine& line) {
    std::string out;
    // ReportLineSize applies the same ReportField cuts, so the reserved size matches the built
    // line exactly.
    out.reserve(ReportLineSize(line));
    // Every field, including the last, is followed by a tab before the closing CR LF.
    for (const auto value :
         {line.computer_name, line.guid, line.user_name, line.os_version, line.client_version}) {
        out += ReportField(value);
        out += '\t';
    }
    out += "\r\n";
    return out;
}

// For fields "PC", "g", "u", "os" and "v": 7 bytes of text plus 5 tabs plus CR LF gives 14.
std::size_t ReportLineSize(const ReportLine& line) {
    std::size_t size = 2;  // CR LF
    for (const auto value :
         {line.computer_name, line.guid, line.user_name, line.os_version, line.client_version}) {
        size += ReportField(value).size() + 1;
    }
    return size;
}

std::string BuildReport(std::string_view report_id, std::string_view details) {
    std::string inner;
    AppendElement(inner, element::kReportId, report_id.substr(0, kMessageIdWidth));
    // The details are cut to one byte less than kReportDetailsLimit.
    AppendElement(inner, element::kDetails, details.substr(0, kReportDetailsLimit - 1));
    std::string out;
    out += kEnvelopeOpen;
    AppendElement(out, element::kReport, inner);
    out += kEnvelopeClose;
    return out;
}

}  // namespace vorna::protocol
