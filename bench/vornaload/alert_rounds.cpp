/*
 * Runs timed alert rounds and reduces them to summaries, JSON and a printed table. SendAlertRounds
 * first notes every message ID the fleet already holds. For each round it then sends an alert and
 * pumps the event loop until a new ID has `expected` receipts or the timeout passes, storing
 * receipt times relative to the send and, when a server pid is given, that process's CPU time.
 * CollectReports must run after the rounds so it can match each round's message ID with the
 * manager's reports. The remaining functions only read the finished rounds.
 */
#include "alert_rounds.hpp"

#include "agent_process.hpp"
#include "bench/common/process_cpu.hpp"
#include "json_object.hpp"

#include <cstdio>
#include <set>

namespace vorna::bench::load {

namespace {

// ReportsMatch and PrintRounds treat any report of at least this many detail bytes as full.
constexpr std::size_t kReportFull = 49000;  // a line more would not fit below 50,000

// Pads the text with 'x' up to `bytes`; e.g. number 3 and bytes 30 give "Load test alert 3 " (18
// chars) plus 12 x's. A longer prefix is not cut.
std::string AlertText(std::size_t number, std::size_t bytes) {
    std::string text = "Load test alert " + std::to_string(number) + " ";
    if (text.size() < bytes) {
        text.append(bytes - text.size(), 'x');
    }
    return text;
}

// Polls the process's CPU time until it stops growing (less than 1 ms in 50 ms), at most
// 3 s; the last reading.
std::optional<std::uint64_t> WaitUntilQuiet(EventPump& pump, long pid) {
    // If the first reading fails, the loop never runs and nullopt comes back; 60 turns of 50 ms
    // give the 3 s bound.
    std::optional<std::uint64_t> last = ProcessCpuNs(pid);
    for (int turn = 0; last && turn < 60; ++turn) {
        // A predicate that is never true makes Until a plain 50 ms pump, so receipts and
        // acknowledgements keep being handled while waiting.
        pump.Until([] { return false; }, 50);
        const std::optional<std::uint64_t> now = ProcessCpuNs(pid);
        if (!now) {
            return last;
        }
        // 1,000,000 ns is the 1 ms threshold for quiet.
        const bool quiet = *now - *last < 1000000;
        last = now;
        if (quiet) {
            break;
        }
    }
    return last;
}

// Nanosecond readings to milliseconds; e.g. readings 2,500,000 ns apart give 2.5.
double Ms(std::uint64_t from, std::uint64_t to) {
    return static_cast<double>(to - from) / 1e6;
}

}  // namespace

std::vector<AlertRound> SendAlertRounds(const Options& options, EventPump& pump,
                                        ManagerConnection& manager, std::size_t expected,
                                        std::size_t count, const std::function<bool()>& keep_going,
                                        const AlertSend& send) {
    std::vector<AlertRound> rounds;
    // IDs present before the first send stay out of every round, so each round picks only an ID
    // that appeared after it started.
    std::set<std::string> known;
    for (const auto& [id, receipts] : pump.fleet->ReceiptsById()) {
        known.insert(id);
    }
    for (std::size_t i = 0; i < count && (!keep_going || keep_going()); ++i) {
        const std::string text = AlertText(i + 1, options.message_bytes);
        // Zero means CPU is not measured for this round; a failed reading also gives 0.
        const std::uint64_t cpu_before =
            options.server_pid > 0 ? ProcessCpuNs(options.server_pid).value_or(0) : 0;
        // The send time is compared directly with agent receipt times, which are monotonic
        // nanoseconds.
        const std::uint64_t sent = send ? send(text) : manager.SendBroadcast(text);
        if (sent == 0) {
            std::fprintf(stderr, "vornaload: the alert request could not be sent\n");
            break;
        }
        AlertRound round;
        // Takes the first fleet ID not yet known as this round's alert and records it in
        // round.message_id as a side effect.
        const auto current = [&]() -> const Receipts* {
            for (const auto& [id, receipts] : pump.fleet->ReceiptsById()) {
                if (known.count(id) == 0) {
                    round.message_id = id;
                    return &receipts;
                }
            }
            return nullptr;
        };
        // timeout_s is in seconds; Until wants milliseconds.
        pump.Until(
            [&] {
                const Receipts* receipts = current();
                return receipts != nullptr && receipts->times_ns.size() >= expected;
            },
            options.timeout_s * 1000ull);
        if (cpu_before != 0) {
            if (const auto cpu = ProcessCpuNs(options.server_pid)) {
                round.cpu_to_last_ms = Ms(cpu_before, *cpu);
            }
        }
        // On timeout the partial receipts are still recorded; last_receipt_ms stays -1 unless all
        // `expected` arrived.
        if (const Receipts* receipts = current()) {
            // Marking the ID known keeps the next round from picking it again; if no new ID
            // appeared, message_id stays empty.
            known.insert(round.message_id);
            round.received = receipts->times_ns.size();
            round.payload_bytes = receipts->bytes;
            std::uint64_t last = 0;
            for (const std::uint64_t t : receipts->times_ns) {
                round.receipt_ms.push_back(static_cast<double>(t - sent) / 1e6);
                last = std::max(last, t);
            }
            if (round.received >= expected) {
                round.last_receipt_ms = static_cast<double>(last - sent) / 1e6;
            }
        }
        // Let the acknowledgements settle.
        if (cpu_before != 0) {
            pump.Until([] { return false; }, 50);
            if (const auto cpu = WaitUntilQuiet(pump, options.server_pid)) {
                round.cpu_to_idle_ms = Ms(cpu_before, *cpu);
            }
        } else {
            // Without CPU measurement a fixed 100 ms pause lets acknowledgements settle before the
            // next send.
            pump.Until([] { return false; }, 100);
        }
        rounds.push_back(std::move(round));
    }
    return rounds;
}

void CollectReports(EventPump& pump, ManagerConnection& manager, std::vector<AlertRound>& rounds) {
    // Rounds with no message ID do not hold up the wait.
    const auto all_in = [&] {
        for (const auto& round : rounds) {
            if (!round.message_id.empty() && manager.Reports().count(round.message_id) == 0) {
                return false;
            }
        }
        return true;
    };
    // At most 12 s; rounds whose report never arrives keep report_lines at -1.
    pump.Until(all_in, 12000);
    for (auto& round : rounds) {
        const auto found = manager.Reports().find(round.message_id);
        if (found != manager.Reports().end()) {
            round.report_lines = static_cast<long>(found->second.lines);
            round.report_bytes = found->second.details_bytes;
        }
    }
}

// Rounds where not every agent received the alert (-1) are left out.
Summary LastReceiptSummary(const std::vector<AlertRound>& rounds) {
    std::vector<double> values;
    for (const auto& round : rounds) {
        if (round.last_receipt_ms >= 0) {
            values.push_back(round.last_receipt_ms);
        }
    }
    return Summarize(values);
}

// Pools every receipt of every round, including incomplete rounds.
Summary AgentReceiptSummary(const std::vector<AlertRound>& rounds) {
    std::vector<double> values;
    for (const auto& round : rounds) {
        values.insert(values.end(), round.receipt_ms.begin(), round.receipt_ms.end());
    }
    return Summarize(values);
}

std::optional<Summary> CpuPerCopySummary(const std::vector<AlertRound>& rounds, bool to_idle) {
    std::vector<double> values;
    for (const auto& round : rounds) {
        const double ms = to_idle ? round.cpu_to_idle_ms : round.cpu_to_last_ms;
        if (ms >= 0 && round.received > 0) {
            // Milliseconds to microseconds per delivered copy; e.g. 40 ms over 800 receipts gives
            // 50 µs.
            values.push_back(ms * 1000.0 / static_cast<double>(round.received));
        }
    }
    if (values.empty()) {
        return std::nullopt;
    }
    return Summarize(values);
}

std::string CpuPerCopyJson(const std::vector<AlertRound>& rounds, bool to_idle) {
    const auto summary = CpuPerCopySummary(rounds, to_idle);
    return summary ? SummaryJson(*summary) : "null";
}

bool AllReceived(const std::vector<AlertRound>& rounds, std::size_t expected) {
    for (const auto& round : rounds) {
        if (round.received < expected) {
            return false;
        }
    }
    // No rounds at all counts as not received.
    return !rounds.empty();
}

bool ReportsMatch(const std::vector<AlertRound>& rounds) {
    for (const auto& round : rounds) {
        // A round with no report (-1) never equals its received count, so it fails unless received
        // is also compared as full, which needs a report.
        const bool equal = round.report_lines == static_cast<long>(round.received);
        const bool full = round.report_lines >= 0 && round.report_bytes >= kReportFull;
        if (!equal && !full) {
            return false;
        }
    }
    return true;
}

std::string RoundsJson(const std::vector<AlertRound>& rounds) {
    std::string out = "[";
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const auto& round = rounds[i];
        JsonObject item;
        item.Text("message_id", round.message_id)
            .Raw("last_receipt_ms",
                 round.last_receipt_ms >= 0 ? Number(round.last_receipt_ms) : "null")
            .Count("received", round.received)
            .Count("acks", round.received)
            .Raw("report_lines",
                 round.report_lines >= 0 ? std::to_string(round.report_lines) : "null")
            .Count("report_details_bytes", round.report_bytes)
            .Raw("cpu_to_last_ms",
                 round.cpu_to_last_ms >= 0 ? Number(round.cpu_to_last_ms) : "null")
            .Raw("cpu_to_idle_ms",
                 round.cpu_to_idle_ms >= 0 ? Number(round.cpu_to_idle_ms) : "null");
        out += (i == 0 ? "" : ", ") + item.Str();
    }
    return out + "]";
}

void PrintRounds(const std::vector<AlertRound>& rounds) {
    std::printf("  %-22s %12s %10s %10s %12s\n", "MessageID", "last (ms)", "received", "acks",
                "report lines");
    for (const auto& round : rounds) {
        // Incomplete rounds print -1.000 for the last receipt, and -1 lines when no report was
        // seen.
        std::printf("  %-22s %12.3f %10zu %10zu %12ld%s\n", round.message_id.c_str(),
                    round.last_receipt_ms, round.received, round.received, round.report_lines,
                    round.report_bytes >= kReportFull ? " (report full)" : "");
    }
}

}  // namespace vorna::bench::load
