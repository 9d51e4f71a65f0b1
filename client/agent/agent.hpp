// The agent's parts and how they are joined: its settings (published for the consoles),
// the sessions where alerts are shown, the handler of what the server sends, the TLS
// connection with the agent's own key, and the watch that registers again when a user
// logs on at the console. RunAgentService runs one under the service manager; tests run
// the same one against a real server with sessions and a display program of their own.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

#include "client/agent/alert_handler.hpp"
#include "client/agent/alert_presenter.hpp"
#include "client/agent/session_presenter.hpp"
#include "client/connection/agent_identity.hpp"
#include "client/connection/client_settings.hpp"
#include "client/connection/server_connection.hpp"
#include "client/connection/trace_output.hpp"
#include "common/event_messages.hpp"
#include "common/version_description.hpp"
#include "platform/console_session.hpp"
#include "platform/notice.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

// What a test puts in place of the machine's own.
struct AgentPlatform {
    // Where alerts are shown; null: the logind sessions, or the one display VORNA_DISPLAY
    // names. Must outlive the agent.
    platform::SessionProvider* sessions = nullptr;
    // The program started as display process; empty: this program itself.
    std::filesystem::path display_program{};
};

class Agent {
  public:
    // Loads and publishes the settings, writes the start event and joins the parts;
    // nothing connects before Start. The trace goes to `out`, notices to `err`.
    Agent(std::ostream& out, std::ostream& err, AgentPlatform platform = {});
    // Stops, if that was not done.
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    void Start();
    // Closes the connection and writes the stop event; once.
    void Stop();

    const ClientSettings& Settings() const { return settings_; }
    const ServerConnection& Connection() const { return *connection_; }
    // The presenter that starts display processes; null where none can be started.
    const SessionPresenter* Sessions() const { return session_presenter_; }

  private:
    std::unique_ptr<platform::SessionProvider> MakeSessionProvider();
    std::unique_ptr<AlertPresenter> MakePresenter(std::filesystem::path display_program);
    ConnectionOptions MakeConnectionOptions(std::ostream& out);

    const EventWriter events_ = EventWriter::ForClient();
    platform::DaemonNotifier notifier_;
    TraceOutput trace_;
    const ClientSettings settings_;
    const VersionDescription version_;
    // Parts that use one another are made in this order and go in the reverse one: the
    // logon watch and the connection stop before the handler and presenter they feed.
    std::unique_ptr<platform::SessionProvider> own_sessions_;
    platform::SessionProvider* sessions_ = nullptr;
    SessionPresenter* session_presenter_ = nullptr;
    std::unique_ptr<AlertPresenter> presenter_;
    std::unique_ptr<AlertHandler> handler_;
    // Only the trusted server is heard; the agent proves itself with its own key.
    std::unique_ptr<MachineKnownServer> known_server_;
    std::unique_ptr<ServerConnection> connection_;
    std::unique_ptr<platform::ConsoleLogonWatch> logon_watch_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace vorna::client
