// Starts display processes in user sessions: "-displayalertnow" in the console session
// (ConsoleSessionLauncher), "-displayalertnowWTS" in every other active graphical
// session (RemoteSessionLauncher). The agent is the direct parent of each, so the
// display process can check its launch proof; the alert goes over the launch channel,
// whose agent end comes back to the caller; every process goes into the
// DisplayProcessTable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "client/agent/display_process_table.hpp"
#include "client/connection/trace_output.hpp"
#include "platform/session_process.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

// Event id of the warning written when an alert could not be shown in a session.
inline constexpr unsigned kLaunchFailedEventId = 101;

class SessionLauncher {
  public:
    // program: this program's own executable.
    SessionLauncher(std::filesystem::path program, DisplayProcessTable& table, TraceOutput& trace);

    // pid > 0 and the channel when started; the error otherwise.
    platform::SessionProcessStart ConsoleSessionLauncher(const platform::UserSession& session,
                                                         const std::string& text);
    platform::SessionProcessStart RemoteSessionLauncher(const platform::UserSession& session,
                                                        const std::string& text);

    const std::filesystem::path& Program() const { return program_; }
    // The options display processes are started with.
    static std::vector<std::string> Options();

    // Variables of the agent's own environment that its display processes share with
    // it (the event-log file and the sound folder).
    static const std::vector<std::string>& SharedVariableNames();

  private:
    platform::SessionProcessStart Launch(const platform::UserSession& session,
                                         const std::string& option, const std::string& role,
                                         const std::string& text);

    std::filesystem::path program_;
    DisplayProcessTable& table_;
    TraceOutput& trace_;
    std::vector<std::string> shared_environment_;
};

}  // namespace vorna::client
