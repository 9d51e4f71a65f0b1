// Alerts sent one at a time from a manager to connected agents, each timed from the
// request's send to every agent's receipt, and matched with its report afterwards.
#pragma once

#include "event_pump.hpp"
#include "latency_summary.hpp"
#include "options.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorna::bench::load {

struct AlertRound {
    std::string message_id;
    double last_receipt_ms = -1;     // -1: not every agent received it in time
    std::vector<double> receipt_ms;  // every agent's receipt
    std::size_t received = 0;        // = acknowledgements sent
    std::size_t payload_bytes = 0;
    long report_lines = -1;  // -1: no report seen
    std::size_t report_bytes = 0;
    // CPU time of the measured process (--server-pid) from the send to the last receipt,
    // and to when it went quiet again (acknowledgements handled); -1: not measured.
    double cpu_to_last_ms = -1;
    double cpu_to_idle_ms = -1;
};

// Sends one alert with the text; the send time, 0 when it could not be sent.
using AlertSend = std::function<std::uint64_t(const std::string& text)>;

// Sends up to `count` alerts (fewer when `keep_going` turns false), each after the last
// one reached all `expected` agents or timed out. Alerts to everybody unless `send`
// sends them otherwise.
std::vector<AlertRound> SendAlertRounds(const Options& options, EventPump& pump,
                                        ManagerConnection& manager, std::size_t expected,
                                        std::size_t count,
                                        const std::function<bool()>& keep_going = {},
                                        const AlertSend& send = {});

// Waits (bounded) for the reports of the rounds and fills in their line counts.
void CollectReports(EventPump& pump, ManagerConnection& manager, std::vector<AlertRound>& rounds);

Summary LastReceiptSummary(const std::vector<AlertRound>& rounds);
Summary AgentReceiptSummary(const std::vector<AlertRound>& rounds);
// The measured process's CPU time per delivered copy, in µs, over the rounds (to the last
// receipt, or to quiet); nullopt when not measured.
std::optional<Summary> CpuPerCopySummary(const std::vector<AlertRound>& rounds, bool to_idle);
// Its JSON, or null.
std::string CpuPerCopyJson(const std::vector<AlertRound>& rounds, bool to_idle);
bool AllReceived(const std::vector<AlertRound>& rounds, std::size_t expected);
// Report lines equal the acknowledgements, or the report is full (DETAILS stays below
// 50,000 bytes, so a large fleet's report holds only its first lines).
bool ReportsMatch(const std::vector<AlertRound>& rounds);
std::string RoundsJson(const std::vector<AlertRound>& rounds);
void PrintRounds(const std::vector<AlertRound>& rounds);

}  // namespace vorna::bench::load
