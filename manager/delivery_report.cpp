/*
 * Turns the server's tab-separated delivery details into rows and counts, and then into a one-line
 * summary and a file name. Each line with at least five cells is a recipient, kept in the server's
 * order, and its state adds to exactly one count.
 */
#include "manager/delivery_report.hpp"

#include <sstream>

namespace vorna::manager {

DeliveryReport ReadDeliveryReport(const protocol::ReportPart& whole) {
    DeliveryReport report;
    report.message_id = whole.report_id;
    report.active = whole.state == protocol::kReportActive;
    report.exercise = whole.exercise;
    report.details = whole.details;
    std::istringstream lines(whole.details);
    for (std::string line; std::getline(lines, line);) {
        // getline removes only the '\n', so a trailing '\r' from CRLF lines is cut here; otherwise
        // the last cell would never equal a known state.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> cells;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '\t');) {
            cells.push_back(cell);
        }
        // The header and the exercise line are no recipients.
        if (cells.size() < 5 || cells[1] == "GUID") {
            continue;
        }
        // A sixth cell, if present, is the reason, and any cells after it are dropped.
        DeliveryRow row{cells[0], cells[1], cells[2],
                        cells[3], cells[4], cells.size() > 5 ? cells[5] : std::string(),
                        false};
        // Any state not named below, such as "sent" or an empty one, counts as no answer. The five
        // counts therefore always add up to rows.size().
        row.reached = row.state == "shown" || row.state == "cleared";
        if (row.reached) {
            ++report.reached;
        } else if (row.state == "not connected") {
            ++report.not_connected;
        } else if (row.state == "no session") {
            ++report.no_session;
        } else if (row.state == "failed") {
            ++report.failed;
        } else {
            ++report.no_answer;
        }
        report.rows.push_back(std::move(row));
    }
    return report;
}

std::string DeliverySummary(const DeliveryReport& report) {
    std::string text;
    if (report.exercise) {
        text += "EXERCISE  ";
    }
    text += "Alert " + report.message_id + (report.active ? " (active): " : " (ended): ") +
            std::to_string(report.reached) + " of " + std::to_string(report.rows.size()) +
            " reached. Not reached: " + std::to_string(report.not_connected) + " not connected, " +
            std::to_string(report.no_session) + " no user session, " +
            std::to_string(report.failed) + " failed to show, " + std::to_string(report.no_answer) +
            " without an answer.";
    return text;
}

std::string DeliveryReportFileId(const std::string& message_id) {
    // For the message id "42" this gives "42-delivery".
    return message_id + "-delivery";
}

}  // namespace vorna::manager
