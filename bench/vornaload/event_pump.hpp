// The parent's one poll loop over the agent processes' reports, the manager connections
// and the greeting probe.
#pragma once

#include "agent_fleet.hpp"
#include "manager_connection.hpp"
#include "server_probes.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace vorna::bench::load {

struct EventPump {
    AgentFleet* fleet = nullptr;
    std::vector<ManagerConnection*> managers;
    GreetingProbe* probe = nullptr;
    std::function<void(double)> on_greeting;  // ms of each answered greeting

    // One poll of at most `timeout_ms`, handling whatever became readable.
    void Once(int timeout_ms);
    // Polls until `done` holds (true) or `timeout_ms` passed (false); `tick` runs every
    // turn (probe sends, store polls).
    bool Until(const std::function<bool()>& done, std::uint64_t timeout_ms,
               const std::function<void()>& tick = {});
};

}  // namespace vorna::bench::load
