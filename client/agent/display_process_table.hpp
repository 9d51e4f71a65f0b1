// DisplayProcessTable: every display process this agent started, console and remote,
// tracked until it ends (and reaped then), so a clear command reaches all of them
// however many alerts came before it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/child_processes.hpp"

namespace vorna::client {

class DisplayProcessTable {
  public:
    // How long a display process has after SIGTERM (it gives the screen saver back on
    // the way out) before it is killed.
    static constexpr std::chrono::milliseconds kStopGrace{3000};

    explicit DisplayProcessTable(std::chrono::milliseconds grace = kStopGrace) : grace_(grace) {}

    void Add(int pid) { children_.Adopt(pid); }
    // A display process a previous agent started (still on screen after a restart).
    bool AddFound(int pid) { return children_.AdoptForeign(pid); }
    // Display processes still running.
    std::size_t Count() const { return children_.Count(); }
    std::vector<int> Pids() const { return children_.Pids(); }
    // ClearAlerts: asks every display process to end; those still there after the
    // grace time are killed. Returns at once with the number asked.
    std::size_t ClearAlerts() { return children_.TerminateAll(grace_); }
    // Ends one display process the same way (a newer alert takes its place).
    bool Stop(int pid) { return children_.Terminate(pid, grace_); }
    bool Running(int pid) const {
        const auto pids = children_.Pids();
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    }
    bool WaitUntilEmpty(std::chrono::milliseconds wait) const {
        return children_.WaitUntilNone(wait);
    }

  private:
    std::chrono::milliseconds grace_;
    platform::ChildProcesses children_;
};

}  // namespace vorna::client
