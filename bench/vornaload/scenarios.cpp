/*
 * Runs the load-test scenarios against a server, or, for RunRaw, against a bare sender child
 * process. Each Run function builds an AgentFleet, the ManagerConnections it needs and an
 * EventPump over them, then brings agents and managers up through the helpers in the anonymous
 * namespace. It then measures alert rounds, store counts or failovers, prints a summary and fills
 * `results`. Every wait is a `pump.Until` with a predicate and a timeout in milliseconds, and work
 * happens only while the pump runs. The return codes are 0 when the scenario's checks pass, 1 when
 * a measured check fails, 3 when set-up fails, and 2 for a bad `--late` value.
 */
#include "scenarios.hpp"

#include "agent_fleet.hpp"
#include "alert_rounds.hpp"
#include "event_pump.hpp"
#include "latency_summary.hpp"
#include "manager_connection.hpp"
#include "raw_sender.hpp"
#include "server_probes.hpp"
#include "store_seed.hpp"

#include "protocol/message_forms.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>
#include <set>

namespace vorna::bench::load {

namespace proto = vorna::protocol;

namespace {

// Formats one random 32-bit draw as eight hex digits, which fit the 16-byte buffer with room for
// the terminating NUL. Callers hand the same id to every fleet of a run and to AgentComputerName
// and WriteAgentZones, so a given agent index names the same agent everywhere in that run.
std::string RunId() {
    std::random_device random;
    char id[16];
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(random()));
    return id;
}

// Splits agents [first, first + count) over the processes the options ask for.
std::vector<AgentGroup> Groups(const Options& options, const std::string& run_id, std::size_t first,
                               std::size_t count, bool reads, std::size_t max_in_flight) {
    // At least one process, so the divisions below never divide by zero even when ProcessCount
    // returns 0.
    const std::size_t processes = std::max<std::size_t>(1, ProcessCount(options, count));
    std::vector<AgentGroup> groups;
    for (std::size_t p = 0; p < processes; ++p) {
        AgentGroup group;
        // Integer split into contiguous slices that together cover exactly `count` agents. For
        // example, with first 0, count 10 and 3 processes the bounds are 0, 3, 6 and 10, giving
        // slices of 3, 3 and 4.
        group.first_index = first + count * p / processes;
        group.count = first + count * (p + 1) / processes - group.first_index;
        group.reads = reads;
        group.max_in_flight = max_in_flight;
        // Only the "agents" scenario asks the agent processes to describe the alerts they receive.
        // RunAgents later prints these descriptions from AlertsSeen.
        group.describes_alerts = options.scenario == "agents";
        group.run_id = run_id;
        group.host = options.host;
        group.port = options.port;
        group.tls = options.transport == "tls";
        // The agent processes' lifetime grows with the alert count. For example, a 30 s timeout
        // with 5 alerts gives 30 × (5·2 + 10) = 600 s.
        group.lifetime_s = options.timeout_s * static_cast<unsigned>(options.alerts * 2 + 10);
        group.failover_host = options.failover_host;
        group.failover_port = options.failover_port;
        group.failover_wait_ms = options.failover_wait_ms;
        groups.push_back(group);
    }
    return groups;
}

// Connects `count` agents and waits until each process has finished connecting.
bool ConnectAgents(const Options& options, EventPump& pump, AgentFleet& fleet,
                   const std::string& run_id, std::size_t first, std::size_t count, bool reads,
                   double* connect_s = nullptr) {
    // Every call made through this helper allows 256 in flight. The start time is taken after
    // Launch and before Start, so `connect_s` leaves out process start-up.
    if (!fleet.Launch(Groups(options, run_id, first, count, reads, 256))) {
        std::fprintf(stderr, "vornaload: cannot start the agent processes\n");
        return false;
    }
    const std::uint64_t start = MonotonicNs();
    fleet.Start();
    // The timeout option is in seconds and Until takes milliseconds.
    if (!pump.Until([&] { return fleet.AllReady(); }, options.timeout_s * 1000ull)) {
        std::fprintf(stderr, "vornaload: agents not connected within %u s\n", options.timeout_s);
        return false;
    }
    if (connect_s != nullptr) {
        *connect_s = static_cast<double>(MonotonicNs() - start) / 1e9;
    }
    std::printf("agents connected: %zu, failed: %zu\n", fleet.Connected(), fleet.Failed());
    return true;
}

// Logs a manager on and waits for its directory stream to end.
bool Logon(const Options& options, EventPump& pump, ManagerConnection& manager) {
    std::string error;
    manager.SetTls(options.transport == "tls");
    if (!manager.Begin(options.host, options.port, options.user, options.password, 5000, error)) {
        std::fprintf(stderr, "vornaload: %s\n", error.c_str());
        return false;
    }
    // Stops waiting on any of the three outcomes, so a decline or a closed connection ends the
    // wait at once instead of running out the timeout.
    const bool answered =
        pump.Until([&] { return manager.Approved() || manager.Declined() || manager.Closed(); },
                   options.timeout_s * 1000ull);
    // A timeout and a decline are reported the same way.
    if (!answered || !manager.Approved()) {
        std::fprintf(stderr, "vornaload: the manager was not approved\n");
        return false;
    }
    // The logon counts as done only once the directory stream has ended. Callers therefore start
    // measuring alerts with no stream in flight, except RunStream, which overlaps them on purpose.
    if (!pump.Until([&] { return manager.StreamDone(); }, options.timeout_s * 1000ull)) {
        std::fprintf(stderr, "vornaload: the directory stream did not end\n");
        return false;
    }
    return true;
}

// The predicate is never true, so the pump runs events for the full `ms` and the return value
// carries nothing.
void Settle(EventPump& pump, std::uint64_t ms) {
    pump.Until([] { return false; }, ms);
}

// The opening of the alert scenarios: every agent connected and registered, the
// loop quiet again, then the manager logged on. False when set-up failed.
bool ConnectAndLogOn(const Options& options, EventPump& pump, AgentFleet& fleet,
                     const std::string& run_id, ManagerConnection& manager) {
    // The alert scenarios use agent indices 0 to agents - 1, all of them reading.
    if (!ConnectAgents(options, pump, fleet, run_id, 0, options.agents, true)) {
        return false;
    }
    Settle(pump, 500);
    return Logon(options, pump, manager);
}

// A report's DETAILS as a table: tab-separated fields in padded columns.
void PrintReport(const std::string& report_id, const ReportSeen& report) {
    // `widths[i]` ends as the length of the longest cell in column i over all rows, so every row
    // lines up.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> widths;
    std::size_t start = 0;
    // Splits DETAILS on '\n' and drops a trailing '\r', so CRLF and LF lines parse the same way.
    while (start < report.details.size()) {
        std::size_t end = report.details.find('\n', start);
        if (end == std::string::npos) {
            end = report.details.size();
        }
        std::string line = report.details.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> row;
        // `<=` lets the loop emit the empty field after a final tab. For example, "a\tb\t" yields
        // "a", "b" and "", and the trailing empty field is removed below.
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t tab = std::min(line.find('\t', at), line.size());
            row.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        while (!row.empty() && row.back().empty()) {
            row.pop_back();  // each line ends with a tab
        }
        // Blank lines, and lines made only of tabs, add no row.
        if (row.empty()) {
            continue;
        }
        // Rows may have different lengths, so the width table grows to the widest row seen so far.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
        rows.push_back(std::move(row));
    }
    std::printf("report %s: %zu acknowledgement(s)\n", report_id.c_str(), report.lines);
    for (const auto& row : rows) {
        std::string text = "  ";
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) {
                // Pads each cell to its column width plus two spaces. For example, a column width
                // of 5 and the cell "ab" give 5 spaces. The last cell is not padded, so no line
                // ends in spaces.
                text.append(widths[i] - row[i].size() + 2, ' ');
            }
        }
        std::printf("%s\n", text.c_str());
    }
}

// Prints nothing unless both summaries are present. `false` measures to the last receipt and
// `true` measures until the process goes quiet, as the printed labels say.
void PrintCpu(const char* who, const std::vector<AlertRound>& rounds) {
    const auto to_last = CpuPerCopySummary(rounds, false);
    const auto to_idle = CpuPerCopySummary(rounds, true);
    if (to_last && to_idle) {
        std::printf("  %s CPU per copy (µs): to the last receipt %s; to quiet %s\n", who,
                    SummaryText(*to_last).c_str(), SummaryText(*to_idle).c_str());
    }
}

}  // namespace

int RunFanout(const Options& options, JsonObject& results) {
    AgentFleet fleet;
    ManagerConnection manager;
    // The pump drives the fleet and the one manager, with no greeting probe and no probe callback.
    EventPump pump{&fleet, {&manager}, nullptr, {}};
    const std::string run_id = RunId();
    if (!ConnectAndLogOn(options, pump, fleet, run_id, manager)) {
        return 3;
    }
    // Rounds expect as many receivers as actually connected. The check below adds that every
    // requested agent must have connected.
    auto rounds = SendAlertRounds(options, pump, manager, fleet.Connected(), options.alerts);
    // Waits for the manager's reports on these rounds; ReportsMatch then compares their lines with
    // the agents' acknowledgements.
    CollectReports(pump, manager, rounds);
    const Summary last = LastReceiptSummary(rounds);
    const Summary per_agent = AgentReceiptSummary(rounds);
    const bool all = AllReceived(rounds, fleet.Connected()) && fleet.Connected() == options.agents;
    const bool match = ReportsMatch(rounds);
    // The size of the wrapped alert is taken from the first round, and is 0 when no round ran.
    const std::size_t payload = rounds.empty() ? 0 : rounds.front().payload_bytes;

    std::printf("\nfan-out to %zu agents, %zu alerts, wrapped alert %zu bytes\n", fleet.Connected(),
                rounds.size(), payload);
    PrintRounds(rounds);
    std::printf("  last receipt (ms):  %s\n", SummaryText(last).c_str());
    std::printf("  agent receipt (ms): %s\n", SummaryText(per_agent).c_str());
    std::printf("  all received: %s, report lines match acks: %s, lost: %zu\n", all ? "yes" : "NO",
                match ? "yes" : "NO", fleet.Lost());
    PrintCpu("server", rounds);
    results.Count("connected", fleet.Connected())
        .Count("failed", fleet.Failed())
        .Count("lost", fleet.Lost())
        .Raw("server_connections", std::to_string(manager.ClientsConnected()))
        .Count("payload_bytes", payload)
        .Raw("last_receipt_ms", SummaryJson(last))
        .Raw("agent_receipt_ms", SummaryJson(per_agent))
        .Raw("alerts", RoundsJson(rounds))
        .Raw("cpu_us_per_copy", CpuPerCopyJson(rounds, false))
        .Raw("cpu_us_per_copy_to_idle", CpuPerCopyJson(rounds, true))
        .Flag("all_received", all)
        .Flag("report_matches_acks", match);
    fleet.Stop();
    // A pass needs every copy received and every report consistent.
    return all && match ? 0 : 1;
}

int RunRaw(const Options& options, JsonObject& results) {
    RawSender sender;
    // The sender must be running before the agents are pointed at its port.
    if (!sender.Launch()) {
        std::fprintf(stderr, "vornaload: cannot start the raw sender\n");
        return 3;
    }
    // The copied options point the agents at the sender on loopback and name the sender's pid as
    // `server_pid`, so the rest of the run refers to the sender process instead of the server.
    Options raw = options;
    raw.host = "127.0.0.1";
    raw.port = sender.Port();
    raw.server_pid = sender.Pid();
    raw.transport = "plain";  // the smallest sender speaks no TLS
    AgentFleet fleet;
    // Exists only because SendAlertRounds takes a manager. The `send` function below puts the
    // alerts on the wire instead.
    ManagerConnection unused;
    // No managers are pumped here; the sender is driven over its own control channel.
    EventPump pump{&fleet, {}, nullptr, {}};
    if (!ConnectAgents(raw, pump, fleet, RunId(), 0, raw.agents, true)) {
        return 3;
    }
    Settle(pump, 500);
    std::size_t sequence = 0;
    // The bytes the server would send: the same request, wrapped with a MessageID of the
    // same width.
    const AlertSend send = [&](const std::string& text) -> std::uint64_t {
        const auto request = LoadAlertRequest(text, {});
        char id[32];
        // The id has a fixed prefix and a four-digit counter that wraps. For example, the first
        // alert is "-0001" and the 10000th is "-0000". The counter advances before the request
        // check, so a failed request still uses up a number.
        std::snprintf(id, sizeof id, "20000101000000-%04zu", ++sequence % 10000);
        // Returning 0 marks an alert that was not sent. Send failing returns 0 the same way.
        if (!request) {
            return 0;
        }
        const std::string wrapped = proto::BuildWrappedAlert(id, *request);
        // The timestamp is taken just before the command to the sender, so the latency includes
        // the sender's own writes.
        const std::uint64_t sent = MonotonicNs();
        return sender.Send(wrapped) ? sent : 0;
    };
    // Uses the same round logic as the server scenarios, but with the `send` function in place of
    // the manager.
    auto rounds = SendAlertRounds(raw, pump, unused, fleet.Connected(), raw.alerts, {}, send);
    const Summary last = LastReceiptSummary(rounds);
    // Like fan-out, a pass needs every requested agent connected and every copy received. There
    // are no reports to compare here.
    const bool all = AllReceived(rounds, fleet.Connected()) && fleet.Connected() == raw.agents;
    const std::size_t payload = rounds.empty() ? 0 : rounds.front().payload_bytes;
    std::printf("\nraw fan-out to %zu agents, %zu alerts, %zu bytes each\n", fleet.Connected(),
                rounds.size(), payload);
    std::printf("  last receipt (ms):  %s\n", SummaryText(last).c_str());
    std::printf("  all received: %s, lost: %zu\n", all ? "yes" : "NO", fleet.Lost());
    PrintCpu("sender", rounds);
    results.Count("connected", fleet.Connected())
        .Count("failed", fleet.Failed())
        .Count("payload_bytes", payload)
        .Raw("last_receipt_ms", SummaryJson(last))
        .Raw("alerts", RoundsJson(rounds))
        .Raw("cpu_us_per_copy", CpuPerCopyJson(rounds, false))
        .Raw("cpu_us_per_copy_to_idle", CpuPerCopyJson(rounds, true))
        .Flag("all_received", all);
    fleet.Stop();
    return all ? 0 : 1;
}

// Memory is read from the server's process by pid, so this scenario cannot run without one.
int RunCapacity(const Options& options, JsonObject& results) {
    if (options.server_pid <= 0) {
        std::fprintf(stderr, "vornaload: capacity needs --server-pid\n");
        return 3;
    }
    // The first reading is taken before any agent connects; a missing reading is a set-up failure.
    const auto before = ResidentKb(options.server_pid);
    AgentFleet fleet;
    EventPump pump{&fleet, {}, nullptr, {}};
    if (!before || !ConnectAgents(options, pump, fleet, RunId(), 0, options.agents, true)) {
        return 3;
    }
    // Waits 3 s with the pump running, as the comment says, so the second reading reflects idle
    // connections.
    Settle(pump, 3000);  // registrations stored, queues drained
    const auto after = ResidentKb(options.server_pid);
    if (!after) {
        return 3;
    }
    // Memory per idle connection is (after − before) kB × 1024 / connected. For example, 10000 kB
    // before, 30000 kB after and 10000 agents give 2048 bytes. Zero connected agents give 0
    // instead of a division by zero.
    const double per_connection = fleet.Connected() == 0
                                      ? 0.0
                                      : (static_cast<double>(*after) - *before) * 1024.0 /
                                            static_cast<double>(fleet.Connected());
    // Extrapolates to 65535 connections on top of the starting RSS. For example, 10000 kB and 2048
    // bytes per connection give (10,240,000 + 134,215,680) / 1,048,576 ≈ 137.8 MB.
    const double full_mb =
        (static_cast<double>(*before) * 1024.0 + per_connection * 65535.0) / (1024.0 * 1024.0);
    std::printf("\ncapacity: %zu idle agents (failed %zu)\n", fleet.Connected(), fleet.Failed());
    std::printf("  server VmRSS before %zu kB, after %zu kB\n", *before, *after);
    std::printf("  %.0f bytes per connection; 65,535 connections: %.1f MB\n", per_connection,
                full_mb);
    results.Count("connected", fleet.Connected())
        .Count("failed", fleet.Failed())
        .Count("rss_before_kb", *before)
        .Count("rss_after_kb", *after)
        .Real("bytes_per_connection", per_connection)
        .Real("extrapolated_65535_mb", full_mb);
    fleet.Stop();
    // Passes only when no agent failed to connect; the memory figures are not judged.
    return fleet.Failed() == 0 ? 0 : 1;
}

int RunStorm(const Options& options, JsonObject& results) {
    std::unique_ptr<ClientRecordCounter> counter;
    try {
        // The store counter's constructor may throw, for example on a store it cannot open, and
        // that failure becomes set-up code 3.
        counter = std::make_unique<ClientRecordCounter>(options.store);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornaload: store: %s\n", e.what());
        return 3;
    }
    // An unreadable count is taken as 0 records before.
    const std::size_t records_before = counter->Count().value_or(0);
    AgentFleet fleet;
    // A separate connection that sends greetings and times their answers while the storm runs. The
    // pump reports each answer's time in ms to the callback, which collects them in `greetings`.
    GreetingProbe probe;
    if (!probe.Connect(options.host, options.port)) {
        std::fprintf(stderr, "vornaload: the probe cannot connect\n");
        return 3;
    }
    std::vector<double> greetings;
    EventPump pump{&fleet, {}, &probe, [&](double ms) { greetings.push_back(ms); }};
    // Every agent is launched at once with a max_in_flight of 0, and no wait for readiness happens
    // here; the tick below watches for it.
    if (!fleet.Launch(Groups(options, RunId(), 0, options.agents, true, 0))) {
        return 3;
    }
    std::size_t missed = 0;
    std::uint64_t next_probe = 0;
    std::uint64_t next_count = 0;
    std::size_t records = records_before;
    std::uint64_t stored_ns = 0;
    std::uint64_t ready_ns = 0;
    const std::uint64_t start = MonotonicNs();
    fleet.Start();
    // Runs on each pump pass and is passed to Until below. It keeps the probe going, notes when
    // every agent is ready, and polls the store.
    const auto tick = [&] {
        const std::uint64_t now = MonotonicNs();
        // A probe left unanswered for more than 2 s counts as missed and is sent again. Otherwise
        // a new probe goes out at most every 10 ms, and only while the probe's socket is open.
        if (probe.Waiting() && now - probe.SentNs() > 2000000000ull) {
            ++missed;
            probe.Send();
        } else if (!probe.Waiting() && now >= next_probe && probe.Descriptor() >= 0) {
            probe.Send();
            next_probe = now + 10000000ull;
        }
        if (ready_ns == 0 && fleet.AllReady()) {
            ready_ns = now;
        }
        // The store is polled every 20 ms; a failed count keeps the previous value.
        if (now >= next_count) {
            records = counter->Count().value_or(records);
            next_count = now + 20000000ull;
            // Every record counts as stored once the count reaches its starting value plus one per
            // agent. For example, 500 before and 1000 agents need 1500.
            if (records >= records_before + options.agents && stored_ns == 0) {
                stored_ns = MonotonicNs();
            }
        }
    };
    // Ends when both the stored and ready moments are seen, or when the timeout runs out.
    pump.Until([&] { return stored_ns != 0 && ready_ns != 0; }, options.timeout_s * 1000ull, tick);
    const Summary greeting = Summarize(greetings);
    // -1 marks a moment that was never reached, and is written as JSON null below.
    const double stored_s = stored_ns == 0 ? -1 : static_cast<double>(stored_ns - start) / 1e9;
    const double connect_s = ready_ns == 0 ? -1 : static_cast<double>(ready_ns - start) / 1e9;
    std::printf("\nregistration storm: %zu agents (connected %zu, failed %zu)\n", options.agents,
                fleet.Connected(), fleet.Failed());
    std::printf("  client records: %zu before, %zu after\n", records_before, records);
    std::printf("  every record stored after %.3f s; agents connected after %.3f s\n", stored_s,
                connect_s);
    std::printf("  greeting answer (ms): %s, unanswered: %zu\n", SummaryText(greeting).c_str(),
                missed);
    results.Count("agents", options.agents)
        .Count("connected", fleet.Connected())
        .Count("failed", fleet.Failed())
        .Count("records_before", records_before)
        .Count("records_after", records)
        .Raw("stored_s", stored_s < 0 ? "null" : Number(stored_s))
        .Raw("connect_s", connect_s < 0 ? "null" : Number(connect_s))
        .Raw("greeting_ms", SummaryJson(greeting))
        .Count("greeting_missed", missed);
    fleet.Stop();
    // Readiness is reported but not required. A pass needs every record stored and no greeting
    // left unanswered for 2 s.
    return stored_ns != 0 && missed == 0 ? 0 : 1;
}

int RunStream(const Options& options, JsonObject& results) {
    AgentFleet fleet;
    ManagerConnection sender;
    ManagerConnection viewer;
    // Both managers go through one pump, so the viewer's logon and the sender's alerts advance
    // together.
    EventPump pump{&fleet, {&sender, &viewer}, nullptr, {}};
    if (!ConnectAndLogOn(options, pump, fleet, RunId(), sender)) {
        return 3;
    }
    // The first manager's stream time, from approval to stream end, is the reference for the
    // viewer's stream.
    const double first_stream_s =
        static_cast<double>(sender.StreamDoneAtNs() - sender.ApprovedAtNs()) / 1e9;
    std::string error;
    viewer.SetTls(options.transport == "tls");
    if (!viewer.Begin(options.host, options.port, options.user, options.password, 5000, error)) {
        std::fprintf(stderr, "vornaload: %s\n", error.c_str());
        return 3;
    }
    // Alerts go out as soon as the second manager's logon is on its way.
    auto during = SendAlertRounds(options, pump, sender, fleet.Connected(),
                                  std::max<std::size_t>(options.alerts, 50),
                                  [&] { return !viewer.StreamDone() && !viewer.Closed(); });
    // The rounds may finish before the stream does, so the stream is waited for on its own.
    pump.Until([&] { return viewer.StreamDone() || viewer.Closed(); }, options.timeout_s * 1000ull);
    // -1 when the viewer closed without finishing its stream; the scenario then fails.
    const double stream_s =
        viewer.StreamDone()
            ? static_cast<double>(viewer.StreamDoneAtNs() - viewer.ApprovedAtNs()) / 1e9
            : -1;
    // The same alerts once the stream has ended give the baseline to compare against.
    auto baseline = SendAlertRounds(options, pump, sender, fleet.Connected(), options.alerts);
    const Summary during_summary = LastReceiptSummary(during);
    const Summary baseline_summary = LastReceiptSummary(baseline);
    const bool all =
        AllReceived(during, fleet.Connected()) && AllReceived(baseline, fleet.Connected());
    const std::size_t payload = baseline.empty() ? 0 : baseline.front().payload_bytes;
    std::printf("\nstream under load: %zu agents, store of %zu clients and %zu zones\n",
                fleet.Connected(), options.clients, options.zones);
    std::printf("  directory stream: %llu bytes in %.3f s (first manager's: %.3f s)\n",
                static_cast<unsigned long long>(viewer.StreamBytes()), stream_s, first_stream_s);
    std::printf("  last receipt during the stream (ms): %s\n", SummaryText(during_summary).c_str());
    std::printf("  last receipt after it (ms):          %s\n",
                SummaryText(baseline_summary).c_str());
    std::printf("  all received: %s\n", all ? "yes" : "NO");
    results.Count("connected", fleet.Connected())
        .Count("clients_in_store", options.clients)
        .Count("zones", options.zones)
        .Count("stream_bytes", viewer.StreamBytes())
        .Raw("stream_s", stream_s < 0 ? "null" : Number(stream_s))
        .Count("payload_bytes", payload)
        .Raw("during_stream_ms", SummaryJson(during_summary))
        .Raw("baseline_ms", SummaryJson(baseline_summary))
        .Flag("all_received", all);
    fleet.Stop();
    return all && stream_s >= 0 ? 0 : 1;
}

int RunZones(const Options& options, JsonObject& results) {
    AgentFleet fleet;
    ManagerConnection manager;
    EventPump pump{&fleet, {&manager}, nullptr, {}};
    const std::string run_id = RunId();
    if (!ConnectAndLogOn(options, pump, fleet, run_id, manager)) {
        return 3;
    }
    std::size_t members = 0;
    std::string error;
    // Writes the zones for this run's agents into the store and returns them. `members` receives
    // how many agents the zones hold, and the zoned rounds expect exactly that many receivers.
    const auto zones =
        WriteAgentZones(options.store, run_id, options.agents, options.zones, members, error);
    if (!zones) {
        std::fprintf(stderr, "vornaload: zones: %s\n", error.c_str());
        return 3;
    }
    // The same alerts to everybody first, then to the zones' members.
    auto everyone = SendAlertRounds(options, pump, manager, fleet.Connected(), options.alerts);
    auto zoned = SendAlertRounds(
        options, pump, manager, members, options.alerts, {},
        [&](const std::string& text) { return manager.SendZoneAlert(text, *zones); });
    // Reports are gathered only after both batches have been sent.
    CollectReports(pump, manager, everyone);
    CollectReports(pump, manager, zoned);
    // Members only: nobody outside the zones got a zone alert.
    bool members_only = true;
    const auto& receipts = fleet.ReceiptsById();
    for (const auto& round : zoned) {
        const auto found = receipts.find(round.message_id);
        // Requires exactly `members` receipts for each zone alert. One receipt too many means an
        // agent outside the zones got it, and a round with no receipts at all also fails.
        members_only =
            members_only && found != receipts.end() && found->second.times_ns.size() == members;
    }
    const Summary everyone_summary = LastReceiptSummary(everyone);
    const Summary zoned_summary = LastReceiptSummary(zoned);
    const bool all = AllReceived(everyone, fleet.Connected()) && AllReceived(zoned, members) &&
                     members_only && fleet.Connected() == options.agents;
    const bool match = ReportsMatch(everyone) && ReportsMatch(zoned);
    // Ratio of medians, for example 12 ms / 8 ms = 1.5. -1, written as null, when the baseline
    // median is not positive or no zone round ran.
    const double ratio = everyone_summary.median > 0 && zoned_summary.count > 0
                             ? zoned_summary.median / everyone_summary.median
                             : -1;
    std::printf("\nzone-targeted alerts: %zu agents, %zu of them in %zu zones\n", fleet.Connected(),
                members, options.zones);
    std::printf("  to everybody, last receipt (ms): %s\n", SummaryText(everyone_summary).c_str());
    std::printf("  to the zones, last receipt (ms): %s\n", SummaryText(zoned_summary).c_str());
    std::printf("  median zones / everybody: %.2f\n", ratio);
    std::printf("  all received, members only: %s, report lines match acks: %s\n",
                all ? "yes" : "NO", match ? "yes" : "NO");
    results.Count("connected", fleet.Connected())
        .Count("members", members)
        .Count("zones", options.zones)
        .Raw("everyone_ms", SummaryJson(everyone_summary))
        .Raw("zones_ms", SummaryJson(zoned_summary))
        .Raw("zones_over_everyone", ratio < 0 ? "null" : Number(ratio))
        .Flag("all_received", all)
        .Flag("report_matches_acks", match);
    fleet.Stop();
    return all && match ? 0 : 1;
}

int RunSlow(const Options& options, JsonObject& results) {
    AgentFleet fleet;
    AgentFleet slow_fleet;
    ManagerConnection manager;
    EventPump pump{&fleet, {&manager}, nullptr, {}};
    const std::string run_id = RunId();
    if (!ConnectAndLogOn(options, pump, fleet, run_id, manager)) {
        return 3;
    }
    // Returns the RSS as text, or "null" without a pid or a reading, so the value can go straight
    // into the JSON.
    const auto rss = [&]() -> std::string {
        if (options.server_pid <= 0) {
            return "null";
        }
        const auto kb = ResidentKb(options.server_pid);
        return kb ? std::to_string(*kb) : "null";
    };
    // The "without" rounds run before any slow agent exists.
    auto without = SendAlertRounds(options, pump, manager, fleet.Connected(), options.alerts);
    const std::string rss_without = rss();
    // The slow agents are held by their own processes; their reports are pumped too.
    EventPump slow_pump{&slow_fleet, {}, nullptr, {}};
    // Slow agents take the indices after the regular ones, so they never share an identity with
    // them, and they are created with `reads` false.
    if (!ConnectAgents(options, slow_pump, slow_fleet, run_id, options.agents, options.slow,
                       false)) {
        return 3;
    }
    // Measured again on the main pump with the same agents, now with the slow connections held
    // open.
    auto with = SendAlertRounds(options, pump, manager, fleet.Connected(), options.alerts);
    const std::string rss_with = rss();
    const Summary s_without = LastReceiptSummary(without);
    const Summary s_with = LastReceiptSummary(with);
    // Percent change of the median, for example 10 ms to 12 ms gives +20.0 %, and 0 when the
    // baseline median is not positive.
    const double change =
        s_without.median > 0 ? (s_with.median - s_without.median) * 100.0 / s_without.median : 0;
    const bool all =
        AllReceived(without, fleet.Connected()) && AllReceived(with, fleet.Connected());
    const std::size_t payload = without.empty() ? 0 : without.front().payload_bytes;
    std::printf("\nslow readers: %zu agents, %zu that never read\n", fleet.Connected(),
                slow_fleet.Connected());
    std::printf("  without (ms): %s   server VmRSS %s kB\n", SummaryText(s_without).c_str(),
                rss_without.c_str());
    std::printf("  with    (ms): %s   server VmRSS %s kB\n", SummaryText(s_with).c_str(),
                rss_with.c_str());
    std::printf("  median change: %+.1f %%, all received: %s, lost: %zu\n", change,
                all ? "yes" : "NO", fleet.Lost());
    results.Count("connected", fleet.Connected())
        .Count("slow", slow_fleet.Connected())
        .Count("payload_bytes", payload)
        .Raw("without", JsonObject()
                            .Raw("last_receipt_ms", SummaryJson(s_without))
                            .Raw("rss_kb", rss_without)
                            .Str())
        .Raw("with",
             JsonObject().Raw("last_receipt_ms", SummaryJson(s_with)).Raw("rss_kb", rss_with).Str())
        .Real("change_percent", change)
        .Flag("all_received", all);
    // The slow fleet is stopped first, then the main fleet.
    slow_fleet.Stop();
    fleet.Stop();
    return all ? 0 : 1;
}

int RunAgents(const Options& options, JsonObject& results) {
    AgentFleet fleet;
    ManagerConnection manager;
    EventPump pump{&fleet, {&manager}, nullptr, {}};
    const std::string run_id = RunId();
    if (!ConnectAgents(options, pump, fleet, run_id, 0, options.agents, true)) {
        return 3;
    }
    // This function sends no alerts. It waits until `options.alerts` alerts have reached every
    // connected agent.
    if (!Logon(options, pump, manager)) {
        return 3;
    }
    std::printf(
        "ready: %zu agents registered, manager %s logged on; waiting up to %u s for %zu "
        "alert(s)\n",
        fleet.Connected(), options.user.c_str(), options.timeout_s, options.alerts);
    // Flushed so the ready line appears before the long wait, even when stdout is not a terminal.
    std::fflush(stdout);

    // `shown` indexes AlertsSeen and `reported` holds report ids already printed, so each receipt
    // and each report is printed once across calls.
    std::size_t shown = 0;
    std::set<std::string> reported;
    // Prints what arrived since the last call: agents' receipts, then new reports.
    const auto show = [&] {
        const auto& seen = fleet.AlertsSeen();
        for (; shown < seen.size(); ++shown) {
            const AlertSeen& alert = seen[shown];
            std::printf("agent %zu (%s) received %s, level %s: %s\n", alert.agent,
                        AgentComputerName(run_id, alert.agent).c_str(), alert.message_id.c_str(),
                        alert.level.c_str(), alert.text.c_str());
        }
        for (const auto& [id, report] : manager.Reports()) {
            // insert(...).second is true only the first time an id is seen.
            if (reported.insert(id).second) {
                PrintReport(id, report);
            }
        }
        std::fflush(stdout);
    };
    // The alerts every connected agent received.
    const auto complete = [&] {
        std::vector<std::string> ids;
        for (const auto& [id, receipts] : fleet.ReceiptsById()) {
            // An id is complete when at least as many receipts as connected agents arrived. The
            // Connected() > 0 guard keeps every id from counting as complete when no agent is
            // connected.
            if (fleet.Connected() > 0 && receipts.times_ns.size() >= fleet.Connected()) {
                ids.push_back(id);
            }
        }
        return ids;
    };
    // `show` runs on each pump pass, so receipts print as they arrive; `all` is false when the
    // timeout ran out.
    const bool all = pump.Until([&] { return complete().size() >= options.alerts; },
                                options.timeout_s * 1000ull, show);
    // Prints whatever arrived during the final pass.
    show();
    const auto ids = complete();
    // A manager's alert gets its report after the server's collection time (5 s); a
    // command-line sender's alert gets none, so the wait for it is short and optional.
    if (all) {
        std::printf(
            "every agent received %zu alert(s); waiting up to 6 s for the reports "
            "(alerts from vornasender get none)\n",
            ids.size());
        std::fflush(stdout);
        // Only ids complete at that moment are waited on; a missing report does not affect the
        // result.
        pump.Until(
            [&] {
                for (const auto& id : ids) {
                    if (manager.Reports().count(id) == 0) {
                        return false;
                    }
                }
                return true;
            },
            6000, show);
        show();
    } else {
        std::fprintf(stderr, "vornaload: not every agent received %zu alert(s) within %u s\n",
                     options.alerts, options.timeout_s);
    }

    // Builds the JSON array by hand; the separator goes before every item except the first, whose
    // test sees only "[".
    std::string alerts = "[";
    for (const auto& [id, receipts] : fleet.ReceiptsById()) {
        const auto report = manager.Reports().find(id);
        JsonObject item;
        // Latest receipt time, or 0 when the id has no receipts.
        const auto last = std::max_element(receipts.times_ns.begin(), receipts.times_ns.end());
        item.Text("message_id", id)
            .Count("received", receipts.times_ns.size())
            .Count("last_receipt_ns", last == receipts.times_ns.end() ? 0 : *last)
            .Raw("report_lines",
                 report == manager.Reports().end() ? "null" : std::to_string(report->second.lines));
        alerts += (alerts.size() > 1 ? ", " : "") + item.Str();
    }
    alerts += "]";
    // Correct needs every awaited alert complete and every requested agent connected.
    const bool correct = all && fleet.Connected() == options.agents;
    std::printf("agents: %zu connected, %zu failed, %zu lost; all received: %s\n",
                fleet.Connected(), fleet.Failed(), fleet.Lost(), correct ? "yes" : "NO");
    results.Count("connected", fleet.Connected())
        .Count("failed", fleet.Failed())
        .Count("lost", fleet.Lost())
        .Raw("alerts", alerts)
        .Flag("all_received", correct);
    fleet.Stop();
    return correct ? 0 : 1;
}

int RunFailover(const Options& options, JsonObject& results) {
    AgentFleet fleet;
    EventPump pump{&fleet, {}, nullptr, {}};
    if (!ConnectAgents(options, pump, fleet, RunId(), 0, options.agents, true)) {
        return 3;
    }
    std::printf("ready: %zu agents registered; they move to %s:%u when their server is lost\n",
                fleet.Connected(), options.failover_host.c_str(), options.failover_port);
    std::fflush(stdout);
    // This function only waits; it does nothing to bring the server down. It is done when there is
    // one move per connected agent.
    const bool all = pump.Until([&] { return fleet.Moves().size() >= fleet.Connected(); },
                                options.timeout_s * 1000ull);
    const auto& moves = fleet.Moves();
    std::vector<double> per_agent;
    // Starts at the largest value so the first loss time replaces it.
    std::uint64_t first_lost = ~0ull;
    std::uint64_t last_registered = 0;
    for (const auto& [lost, registered] : moves) {
        // Each move is a pair of (lost, registered) times in ns, and the difference in ms is that
        // agent's move time.
        per_agent.push_back(static_cast<double>(registered - lost) / 1e6);
        first_lost = std::min(first_lost, lost);
        last_registered = std::max(last_registered, registered);
    }
    // From the earliest loss to the latest registration over all agents, and 0 when nothing moved.
    const double all_moved_ms =
        moves.empty() ? 0.0 : static_cast<double>(last_registered - first_lost) / 1e6;
    const Summary summary = Summarize(per_agent);
    std::printf("moved: %zu of %zu; first loss to last registration: %.1f ms; per agent: %s\n",
                moves.size(), fleet.Connected(), all_moved_ms, SummaryText(summary).c_str());
    results.Count("connected", fleet.Connected())
        .Count("moved", moves.size())
        .Count("failover_wait_ms", options.failover_wait_ms)
        .Real("all_moved_ms", all_moved_ms)
        .Raw("agent_moved_ms", SummaryJson(summary))
        .Flag("all_moved", all);
    fleet.Stop();
    return all ? 0 : 1;
}

}  // namespace vorna::bench::load

namespace vorna::bench::load {

int RunLate(const Options& options, JsonObject& results) {
    // Both the on-time and the late group need at least one agent, so `late` must fall between 1
    // and agents - 1.
    if (options.late == 0 || options.late >= options.agents) {
        std::fprintf(stderr, "vornaload: --late must be between 1 and --agents - 1\n");
        return 2;
    }
    // On-time agents take indices 0 to on_time - 1 and late agents take the rest, the same indices
    // and run id as the first registration below.
    const std::size_t on_time = options.agents - options.late;
    const std::string run_id = RunId();
    ManagerConnection manager;
    // The late agents register once, so the server knows them, and go off.
    {
        // The scope ends this fleet and its pump once it has been stopped, before the on-time
        // fleet starts.
        AgentFleet once;
        EventPump pump{&once, {}, nullptr, {}};
        if (!ConnectAgents(options, pump, once, run_id, on_time, options.late, true)) {
            return 3;
        }
        Settle(pump, 500);
        once.Stop();
    }
    AgentFleet fleet;
    EventPump pump{&fleet, {&manager}, nullptr, {}};
    if (!ConnectAgents(options, pump, fleet, run_id, 0, on_time, true)) {
        return 3;
    }
    Settle(pump, 500);
    if (!Logon(options, pump, manager)) {
        return 3;
    }
    // The alert to everybody: on_time agents get it at once.
    auto rounds = SendAlertRounds(options, pump, manager, on_time, 1);
    // No round, or one without a message id, leaves nothing for the late agents to wait for.
    if (rounds.empty() || rounds.front().message_id.empty()) {
        std::fprintf(stderr, "vornaload: the alert did not arrive\n");
        return 3;
    }
    const std::string id = rounds.front().message_id;
    const double fanout_ms = rounds.front().last_receipt_ms;

    // The late agents connect during the alert: each gets it on registering.
    AgentFleet late;
    EventPump late_pump{&late, {&manager}, nullptr, {}};
    // Taken before Launch, so the late figure includes starting the late processes.
    const std::uint64_t late_start = MonotonicNs();
    if (!late.Launch(Groups(options, run_id, on_time, options.late, true, 256))) {
        return 3;
    }
    late.Start();
    // Done when every late agent holds a receipt for the alert.
    const bool late_all = late_pump.Until([&] { return late.ReceivedCount(id) >= options.late; },
                                          options.timeout_s * 1000ull);
    std::uint64_t last_late = 0;
    if (const auto found = late.ReceiptsById().find(id); found != late.ReceiptsById().end()) {
        for (const std::uint64_t t : found->second.times_ns) {
            last_late = std::max(last_late, t);
        }
    }
    // -1, written as null, unless every late agent received the alert.
    const double late_ms = late_all ? static_cast<double>(last_late - late_start) / 1e6 : -1;

    // The report of who has seen it, asked for a few times once every answer is in.
    Settle(late_pump, 1000);
    std::vector<double> report_ms;
    // Up to five asks. The loop stops at the first ask that is not sent (RequestDeliveryReport
    // returns 0) or not answered in time. Each round trip runs from the ask to the answer's
    // arrival.
    for (int i = 0; i < 5; ++i) {
        const std::size_t before = manager.DeliveryReports();
        const std::uint64_t asked = manager.RequestDeliveryReport(id);
        if (asked == 0 || !late_pump.Until([&] { return manager.DeliveryReports() > before; },
                                           options.timeout_s * 1000ull)) {
            break;
        }
        report_ms.push_back(static_cast<double>(manager.DeliveryReportAtNs() - asked) / 1e6);
    }
    std::size_t rows = 0;
    std::size_t shown = 0;
    const std::string& details = manager.LastDeliveryReport().details;
    // Counts CRLF-ended lines in the last report. For example, a header and three rows give 4
    // lines, and 3 rows once the header is taken off below.
    for (std::size_t at = 0; (at = details.find("\r\n", at)) != std::string::npos; at += 2) {
        ++rows;
    }
    rows = rows > 0 ? rows - 1 : 0;  // the header
    // Counts cells equal to "shown" by their surrounding tabs; moving on by one character finds
    // each occurrence once.
    for (std::size_t at = 0; (at = details.find("\tshown\t", at)) != std::string::npos; ++at) {
        ++shown;
    }
    std::sort(report_ms.begin(), report_ms.end());
    // Median of the sorted times; with an even count it takes the upper middle, for example index
    // 2 of 4. -1 when no ask succeeded.
    const double report_median = report_ms.empty() ? -1 : report_ms[report_ms.size() / 2];
    // Everybody counts only if every late agent and every on-time agent received the alert and the
    // report has at least one row, and one "shown", per targeted agent.
    const bool all = late_all && fleet.ReceivedCount(id) >= on_time && rows >= options.agents &&
                     shown >= options.agents;
    std::printf(
        "\nlate agents: %zu targeted, %zu connected at the alert, %zu connected during it\n",
        options.agents, on_time, options.late);
    std::printf("  fan-out to the connected ones, last receipt: %.1f ms\n", fanout_ms);
    std::printf("  late ones from their connect to the last receipt: %.1f ms\n", late_ms);
    std::printf("  report: %zu rows (%zu shown), %zu bytes, round trip median %.1f ms (%zu asks)\n",
                rows, shown, details.size(), report_median, report_ms.size());
    std::printf("  everybody has it and the report says so: %s\n", all ? "yes" : "NO");
    results.Count("targeted", options.agents)
        .Count("late", options.late)
        .Raw("fanout_last_ms", Number(fanout_ms))
        .Raw("late_last_ms", late_ms < 0 ? "null" : Number(late_ms))
        .Count("report_rows", rows)
        .Count("report_shown", shown)
        .Count("report_bytes", details.size())
        .Raw("report_round_trip_median_ms", report_median < 0 ? "null" : Number(report_median))
        .Flag("all_received", all);
    // Both fleets are stopped, the late one first.
    late.Stop();
    fleet.Stop();
    return all ? 0 : 1;
}

}  // namespace vorna::bench::load
