/*
 * Builds and starts the display process for one user session. The program itself is run with a
 * console or remote option, with the alert text as payload, and with an environment made of the
 * session's display variables plus a few of the agent's own. Both public launchers go through
 * Launch, which refuses sessions without an X or Wayland display and records each started process
 * in the table so it can be ended later.
 */
#include "client/agent/session_launcher.hpp"

#include "platform/environment.hpp"

namespace vorna::client {

namespace {

// The option and launch-proof role of each display process.
constexpr const char* kConsoleOption = "-displayalertnow";
constexpr const char* kRemoteOption = "-displayalertnowWTS";
constexpr const char* kConsoleRole = "console";
constexpr const char* kRemoteRole = "remote";

// This is a prefix match, so an entry "DISPLAY=" with an empty value still counts as a display.
bool HasDisplay(const std::vector<std::string>& environment) {
    for (const auto& entry : environment) {
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> SessionLauncher::Options() {
    return {kConsoleOption, kRemoteOption};
}

const std::vector<std::string>& SessionLauncher::SharedVariableNames() {
    static const std::vector<std::string> names = {"VORNA_EVENTLOG", "VORNA_SOUND_FOLDER"};
    return names;
}

SessionLauncher::SessionLauncher(std::filesystem::path program, DisplayProcessTable& table,
                                 TraceOutput& trace)
    : program_(std::move(program)), table_(table), trace_(trace) {
    // Read once at construction: a variable the agent lacks is left out, and later changes to the
    // agent's environment do not reach display processes.
    for (const auto& name : SharedVariableNames()) {
        if (auto value = platform::GetEnv(name.c_str())) {
            shared_environment_.push_back(name + "=" + *value);
        }
    }
}

platform::SessionProcessStart SessionLauncher::Launch(const platform::UserSession& session,
                                                      const std::string& option,
                                                      const std::string& role,
                                                      const std::string& text) {
    platform::SessionProcessSpec spec;
    spec.program = program_;
    // The text goes over the launch channel: no byte of it can be cut or read as an
    // option there.
    spec.args = {option};
    spec.payload = text;
    spec.environment = session.display_environment;
    spec.environment.insert(spec.environment.end(), shared_environment_.begin(),
                            shared_environment_.end());
    spec.uid = session.uid;
    spec.proof_role = role;
    platform::SessionProcessStart started;
    if (HasDisplay(spec.environment)) {
        started = platform::StartSessionProcess(spec);
    } else {
        started.error = "the session has no display";
    }
    // A process that did not start gets no table entry and no trace; the caller gets the error as
    // it is.
    if (started.pid <= 0) {
        return started;
    }
    // Registered before returning, so a clear command can end the process even while it is still
    // starting.
    table_.Add(started.pid);
    trace_.Write(option + " started in session " + session.id + " as user id " +
                 std::to_string(session.uid) + ", process " + std::to_string(started.pid) + "\n");
    return started;
}

platform::SessionProcessStart SessionLauncher::ConsoleSessionLauncher(
    const platform::UserSession& session, const std::string& text) {
    return Launch(session, kConsoleOption, kConsoleRole, text);
}

platform::SessionProcessStart SessionLauncher::RemoteSessionLauncher(
    const platform::UserSession& session, const std::string& text) {
    return Launch(session, kRemoteOption, kRemoteRole, text);
}

}  // namespace vorna::client
