// Starts display processes in user sessions: "-displayalertnow" in the console session
// (ConsoleSessionLauncher), "-displayalertnowWTS" in every other active graphical
// session (RemoteSessionLauncher, one after the other by RemoteSessionScan). The agent
// is the direct parent of each, so the display process can check its launch proof;
// every process goes into the DisplayProcessTable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "client/agent/display_process_table.hpp"
#include "client/connection/trace_output.hpp"
#include "common/event_messages.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

// Event id of the warning written when a display process could not be started.
inline constexpr unsigned kLaunchFailedEventId = 101;

class SessionLauncher {
  public:
    // program: this program's own executable.
    SessionLauncher(std::filesystem::path program, DisplayProcessTable& table,
                    const EventWriter& events, TraceOutput& trace);

    // True when the display process was started.
    bool ConsoleSessionLauncher(const platform::UserSession& session, const std::string& text);
    bool RemoteSessionLauncher(const platform::UserSession& session, const std::string& text);
    // RemoteSessionLauncher for every session but the console's; the number started.
    std::size_t RemoteSessionScan(const std::vector<platform::UserSession>& sessions,
                                  const std::string& text);

    // Variables of the agent's own environment that its display processes share with
    // it (the event-log file and the sound folder).
    static const std::vector<std::string>& SharedVariableNames();

  private:
    bool Launch(const platform::UserSession& session, const std::string& option,
                const std::string& role, const std::string& text);

    std::filesystem::path program_;
    DisplayProcessTable& table_;
    const EventWriter& events_;
    TraceOutput& trace_;
    std::vector<std::string> shared_environment_;
};

}  // namespace vorna::client
