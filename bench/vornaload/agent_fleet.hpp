// The parent's side of the agent processes: forks them, starts them together, and
// gathers what they report (readiness, every alert receipt, lost connections).
#pragma once

#include "agent_process.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorna::bench::load {

struct Receipts {
    std::vector<std::uint64_t> times_ns;
    std::size_t bytes = 0;  // size of the wrapped alert as received
};

// One agent's receipt of an alert, as described by groups that describe alerts.
struct AlertSeen {
    std::size_t agent = 0;
    std::string message_id;
    std::string level;
    std::string text;
};

class AgentFleet {
  public:
    AgentFleet() = default;
    ~AgentFleet();
    AgentFleet(const AgentFleet&) = delete;
    AgentFleet& operator=(const AgentFleet&) = delete;

    // Forks one process per group; they wait for Start(). False when a fork failed.
    bool Launch(const std::vector<AgentGroup>& groups);
    // Lets every process connect its agents.
    void Start();
    // Descriptors to poll, and reading whatever is ready on them.
    std::vector<int> Descriptors() const;
    void OnReadable(int fd);

    bool AllReady() const { return ready_ == processes_.size(); }
    std::size_t Connected() const { return connected_; }
    std::size_t Failed() const { return failed_; }
    std::size_t Lost() const;
    const std::map<std::string, Receipts>& ReceiptsById() const { return receipts_; }
    std::size_t ReceivedCount(const std::string& message_id) const;
    // In arrival order; only filled by groups with describes_alerts.
    const std::vector<AlertSeen>& AlertsSeen() const { return alerts_seen_; }
    // Agents registered at their failover server: when each lost its first one, and when
    // it was registered again (CLOCK_MONOTONIC ns).
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& Moves() const { return moves_; }

    // Asks every process to stop and waits (bounded) for them.
    void Stop();

  private:
    struct Child {
        int pid = -1;
        int control = -1;
        int report = -1;
        std::string partial;
        std::size_t lost = 0;
        bool done = false;
    };
    void OnLine(Child& child, const std::string& line);

    std::vector<Child> processes_;
    std::size_t ready_ = 0;
    std::size_t connected_ = 0;
    std::size_t failed_ = 0;
    std::map<std::string, Receipts> receipts_;
    std::vector<AlertSeen> alerts_seen_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> moves_;
};

}  // namespace vorna::bench::load
