// Process-level facilities a daemon needs: its own path, its descriptor limit, a
// detached copy of itself, and the service manager's readiness protocol.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

// The running program's full path; nullopt when it cannot be read.
std::optional<std::filesystem::path> CurrentExecutable();

// Raises the soft open-file limit to the hard limit; returns the limit now in force.
unsigned long RaiseOpenFileLimit();

// Starts program with args in a new session, without a terminal, standard streams on
// /dev/null, not waited for. Empty on success, else the error text.
std::optional<std::string> StartDetached(const std::filesystem::path& program,
                                         const std::vector<std::string>& args);

// Whether systemd started this process as a service.
bool StartedByServiceManager();

// Tells systemd about the service state ("READY=1", "STOPPING=1"); ignored elsewhere.
void NotifyServiceManager(std::string_view state);

// How often systemd expects "WATCHDOG=1" from this process (WatchdogSec=); nullopt when
// it expects none.
std::optional<std::chrono::microseconds> ServiceWatchdogInterval();

}  // namespace vorna::platform
