// The report of who has and has not seen an alert, as the console reads it from the
// server's details: one row per recipient with its state, and the counts.
#pragma once

#include <string>
#include <vector>

#include "protocol/delivery_forms.hpp"

namespace vorna::manager {

struct DeliveryRow {
    std::string computer_name;
    std::string guid;
    std::string user_name;
    std::string state;  // "not connected", "sent", "shown", "failed", "no session", "cleared"
    std::string since;  // UTC
    std::string reason;
    bool reached = false;  // shown, or shown and cleared since
};

struct DeliveryReport {
    std::string message_id;
    bool active = false;
    bool exercise = false;
    std::vector<DeliveryRow> rows;  // not reached first, as the server sends them
    std::string details;            // as received, for saving
    std::size_t reached = 0;
    std::size_t not_connected = 0;
    std::size_t no_session = 0;
    std::size_t failed = 0;
    std::size_t no_answer = 0;  // sent, nothing heard back
};

DeliveryReport ReadDeliveryReport(const protocol::ReportPart& whole);

// "Alert <id> (active): 3 of 5 reached. Not reached: 1 not connected, 1 no user session,
// 0 failed to show, 0 without an answer." An exercise starts with "EXERCISE  ".
std::string DeliverySummary(const DeliveryReport& report);

// The name the saved file gets (beside the acknowledgement report of the same alert).
std::string DeliveryReportFileId(const std::string& message_id);

}  // namespace vorna::manager
