// One child process holding a group of simulated agents on one epoll loop.
//
// Each agent connects, greets, waits for the welcome, sends the client identity line and
// its registration, then reads: every complete wrapped alert is timed (CLOCK_MONOTONIC,
// comparable across processes) and acknowledged. Lines to the parent, on `report_fd`:
//   "READY <connected> <failed>"   once every connect has finished one way or the other
//   "RX <MessageID> <ns> <bytes>"  one per received wrapped alert
//   "ALERT <index> <MessageID> <AlertLevel> <AlertMessage>"  after RX, when the group
//                                  describes alerts (control bytes of the text become spaces)
//   "LOST <n>"                     connections the server closed so far
//   "MOVED <lost ns> <registered ns>"  an agent registered at the failover server after
//                                  losing its first one
//   "DONE"                         before exiting
// The parent writes 'G' on `control_fd` to start connecting and 'S' to stop; end of file
// (the parent is gone) stops as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorna::bench::load {

struct AgentGroup {
    std::size_t first_index = 0;  // global index of the first agent (names, source address)
    std::size_t count = 0;
    bool reads = true;              // false: after registering, never read again
    bool describes_alerts = false;  // also report each alert's level and text
    std::size_t max_in_flight = 0;  // connects pending at once; 0: all at once
    std::string run_id;             // 8 hex digits, makes GUIDs unique per run
    std::string host;
    std::uint16_t port = 0;
    unsigned lifetime_s = 600;  // the process ends by itself after this
    // When set, an agent that loses its server connects here after the wait and registers
    // again (once).
    std::string failover_host;
    std::uint16_t failover_port = 0;
    unsigned failover_wait_ms = 2000;
};

// Never returns: runs the group and exits the process.
[[noreturn]] void RunAgentProcess(const AgentGroup& group, int control_fd, int report_fd);

// "<run_id><index as 24 hex digits>" and "LOAD-<run_id>-<index>".
std::string AgentGuid(const std::string& run_id, std::size_t index);
std::string AgentComputerName(const std::string& run_id, std::size_t index);

std::uint64_t MonotonicNs();

}  // namespace vorna::bench::load
