/*
 * Each Once rebuilds the poll set in a fixed order (fleet descriptors, then managers, then the
 * probe), so an index range tells which owner handles a readable descriptor. Until repeats Once in
 * 5 ms slices until its predicate holds or its deadline passes.
 */
#include "event_pump.hpp"

#include "agent_process.hpp"

#include <poll.h>

namespace vorna::bench::load {

void EventPump::Once(int timeout_ms) {
    std::vector<pollfd> fds;
    if (fleet != nullptr) {
        for (const int fd : fleet->Descriptors()) {
            fds.push_back({fd, POLLIN, 0});
        }
    }
    // These index boundaries route each readable descriptor to the fleet, to managers[i -
    // first_manager], or to the probe.
    const std::size_t first_manager = fds.size();
    for (auto* manager : managers) {
        fds.push_back({manager->Descriptor(), POLLIN, 0});  // -1 is skipped by poll
    }
    const std::size_t probe_at = fds.size();
    if (probe != nullptr) {
        fds.push_back({probe->Descriptor(), POLLIN, 0});
    }
    // A timeout or poll error returns without handling anything.
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) {
        return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        if (i < first_manager) {
            fleet->OnReadable(fds[i].fd);
        } else if (i < probe_at) {
            managers[i - first_manager]->OnReadable();
        } else if (const auto ms = probe->OnReadable(); ms && on_greeting) {
            on_greeting(*ms);
        }
    }
}

bool EventPump::Until(const std::function<bool()>& done, std::uint64_t timeout_ms,
                      const std::function<void()>& tick) {
    // `done` is checked before the deadline, so a predicate that already holds returns true even
    // with a zero timeout.
    const std::uint64_t end = MonotonicNs() + timeout_ms * 1000000ull;
    while (!done()) {
        if (MonotonicNs() >= end) {
            return false;
        }
        if (tick) {
            tick();
        }
        Once(5);
    }
    return true;
}

}  // namespace vorna::bench::load
