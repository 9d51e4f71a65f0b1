// The child processes a program started and has to end and reap: a thread of its own
// waits for each of them (no SIGCHLD handler), so none stays a zombie, and a child is
// signalled only while it is still unreaped, so a reused process id is never hit.
// Processes it did not start can be tracked and ended too (AdoptForeign).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace vorna::platform {

class ChildProcesses {
  public:
    ChildProcesses();
    // Stops the reaper; children still running are left alone.
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Tracks a child of this process until it has ended and been reaped.
    void Adopt(int pid);
    // Tracks a process this one did not start (a predecessor's child) until it ends;
    // it is signalled through a process descriptor, so a reused id is never hit. False
    // when the process is already gone.
    bool AdoptForeign(int pid);
    // Children not yet ended.
    std::size_t Count() const;
    std::vector<int> Pids() const;
    // Asks every child to end (SIGTERM, so it can tidy up) and kills (SIGKILL) those
    // still there after `grace`. Returns at once; the reaper does the rest.
    std::size_t TerminateAll(std::chrono::milliseconds grace);
    // The same for one child; false when it is not (or no longer) one of ours.
    bool Terminate(int pid, std::chrono::milliseconds grace);
    // Waits until no child is left; false when `wait` ran out first.
    bool WaitUntilNone(std::chrono::milliseconds wait) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorna::platform
