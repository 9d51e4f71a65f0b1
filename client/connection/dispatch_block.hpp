// What the connection does with each complete message it receives: the AUTH answer, the
// status line, the report and the directory data each go to their own branch, chosen by
// the message's own first element; every other message (alerts, the welcome) goes to the
// message branch. The console fills the status, report and data branches; the agent the
// message branch.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vorna::client {

// AuthResult values.
inline constexpr int kAuthNoAnswer = -1;
inline constexpr int kAuthDeclined = 0;
inline constexpr int kAuthApproved = 1;

// Widths of a report's parts as the console keeps them.
inline constexpr std::size_t kReportIdWidth = 254;
inline constexpr std::size_t kReportDetailsWidth = 49999;

struct DispatchHooks {
    std::function<void(const std::string& status)> on_status;
    std::function<void(const std::string& report_id, const std::string& details)> on_report;
    std::function<void(const std::string& data_message)> on_data;
    std::function<void(const std::string& message)> on_message;
};

enum class MessageClass { kAuthApproved, kAuthDeclined, kStatus, kReport, kData, kOther };

// Only the exact AUTH answers count as answers: an approval quoted inside an alert's
// text is an alert.
MessageClass ClassifyMessage(std::string_view message);

// Acts on one complete message; sets `auth_result` only for an AUTH answer.
void DispatchBlock(std::string_view message, const DispatchHooks& hooks,
                   std::atomic<int>& auth_result);

}  // namespace vorna::client
