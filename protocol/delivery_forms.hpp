// The messages about who has seen an alert: what an agent says when it could not show
// one, the request for an alert's delivery report and the report's parts.
//
// None of them holds "<STATUS>", "<REPORT>" or the end marker, so a server or console of
// an earlier version takes them for tagged blocks it has no use for: a server only
// refreshes the sending client's record, a console drops them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::protocol {

namespace element {
inline constexpr std::string_view kAlertOutcome = "ALERTOUTCOME";
inline constexpr std::string_view kOutcome = "OUTCOME";
inline constexpr std::string_view kReason = "REASON";
inline constexpr std::string_view kAlertReport = "ALERTREPORT";
inline constexpr std::string_view kReportState = "REPORTSTATE";
inline constexpr std::string_view kExercise = "EXERCISE";
inline constexpr std::string_view kPart = "PART";
inline constexpr std::string_view kParts = "PARTS";
// In an alert request: "1" marks the alert as an exercise.
inline constexpr std::string_view kAlertExercise = "AlertExercise";
}  // namespace element

// Values of OUTCOME.
inline constexpr std::string_view kOutcomeFailed = "FAILED";
inline constexpr std::string_view kOutcomeNoSession = "NOSESSION";

// Values of REPORTSTATE.
inline constexpr std::string_view kReportActive = "ACTIVE";
inline constexpr std::string_view kReportEnded = "ENDED";
inline constexpr std::string_view kReportUnknown = "UNKNOWN";

// First line of a report (and of the text file) of an exercise.
inline constexpr std::string_view kExerciseLine = "EXERCISE\r\n";

// Header line of the delivery report's details.
inline constexpr std::string_view kDeliveryReportHeader =
    "Computer Name\tGUID\tUserName\tState\tSince (UTC)\tReason\t\r\n";

// Details text of one report part, at most: every part fits a console's receive block.
inline constexpr std::size_t kReportPartLimit = 24000;
// Most parts one report is sent in (bounds what a receiver collects).
inline constexpr int kReportPartsMax = 512;
// Width of a REASON value.
inline constexpr std::size_t kReasonWidth = 200;

// Cuts a value from a peer so it cannot break a message or a report line: before the
// first '<', tab, CR or LF, or end marker, and to `width` characters.
std::string CutPeerValue(std::string_view value, std::size_t width);

// "<VORNA><ALERTOUTCOME><MESSAGEID>%s</MESSAGEID><OUTCOME>%s</OUTCOME><REASON>%s</REASON>
// </ALERTOUTCOME></VORNA>": the agent could not show an alert.
std::string BuildAlertOutcome(std::string_view message_id, std::string_view outcome,
                              std::string_view reason);

struct AlertOutcome {
    std::string message_id;
    std::string outcome;  // kOutcomeFailed or kOutcomeNoSession
    std::string reason;
};
// nullopt when the block holds no complete outcome.
std::optional<AlertOutcome> ParseAlertOutcome(std::string_view block);

// "<VORNA><ALERTREPORT><MESSAGEID>%s</MESSAGEID></ALERTREPORT></VORNA>"; an empty id asks
// for the latest alert's report. nullopt when the id would break the message.
std::optional<std::string> BuildReportRequest(std::string_view message_id);

struct ReportPart {
    std::string report_id;
    std::string state;  // kReportActive, kReportEnded or kReportUnknown
    bool exercise = false;
    int part = 1;
    int parts = 1;
    std::string details;
};

// "<VORNA><ALERTREPORT><REPORTID>..</REPORTID><REPORTSTATE>..</REPORTSTATE><EXERCISE>0|1
// </EXERCISE><PART>%d</PART><PARTS>%d</PARTS><DETAILS>..</DETAILS></ALERTREPORT></VORNA>".
std::string BuildReportPart(const ReportPart& part);
// The answer to a report request: the details cut at line ends into parts of at most
// kReportPartLimit bytes (an unknown report is one part with empty details).
std::vector<std::string> BuildReportParts(std::string_view report_id, std::string_view state,
                                          bool exercise, std::string_view details);
// nullopt for anything but a report part with sane numbers.
std::optional<ReportPart> ParseReportPart(std::string_view message);

// Joins the parts of one report as they arrive, in any order; a part of another report
// starts over.
class ReportAssembler {
  public:
    // True once every part of the report has arrived; Result() then holds it whole.
    bool Add(const ReportPart& part);
    const ReportPart& Result() const { return whole_; }

  private:
    ReportPart whole_;
    std::vector<std::optional<std::string>> pieces_;
    int missing_ = 0;
};

}  // namespace vorna::protocol
