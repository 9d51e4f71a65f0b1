#include "client/agent/agent_service.hpp"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <memory>
#include <ostream>

#include "client/agent/agent_settings.hpp"
#include "client/agent/alert_handler.hpp"
#include "client/agent/alert_presenter.hpp"
#include "client/agent/session_presenter.hpp"
#include "client/connection/registration.hpp"
#include "client/connection/server_connection.hpp"
#include "common/event_messages.hpp"
#include "common/version_description.hpp"
#include "platform/console_session.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/sessions.hpp"

namespace vorna::client {

namespace {

// Where alerts are shown: the logind sessions, or the one display VORNA_DISPLAY names
// on a machine whose screen runs without logind.
std::unique_ptr<platform::SessionProvider> MakeSessionProvider(TraceOutput& trace) {
    if (auto display = platform::GetEnv("VORNA_DISPLAY")) {
        trace.Write("Alerts go to the display " + *display + " only.\n");
        return std::make_unique<platform::FixedDisplaySession>(*display);
    }
    if (!platform::IsSuperuser()) {
        trace.Write("Not running as root: alerts reach only this user's own sessions.\n");
    }
    return std::make_unique<platform::LogindSessions>();
}

std::unique_ptr<AlertPresenter> MakePresenter(platform::SessionProvider& sessions,
                                              const EventWriter& events, TraceOutput& trace) {
    if (auto self = platform::CurrentExecutable()) {
        return std::make_unique<SessionPresenter>(sessions, *self, events, trace);
    }
    trace.Write("The program's own path cannot be read: no display process can be started.\n");
    return std::make_unique<NoSessionPresenter>(trace);
}

}  // namespace

int RunAgentService(std::ostream& out, std::ostream& err) {
    if (!platform::StartedByServiceManager()) {
        return 0;
    }
    const EventWriter events = EventWriter::ForClient();
    platform::DaemonNotifier notifier(events.Log(), err);
    TraceOutput trace(out);
    const ClientSettings settings = LoadAgentSettings(notifier, out, true);

    // Installed before anything runs, so a stop request is never the default action.
    asio::io_context main_loop(1);
    asio::signal_set stop_signals(main_loop, SIGTERM, SIGINT);

    events.WriteEvent(client_event::kStarted);
    const VersionDescription version;
    const auto sessions = MakeSessionProvider(trace);
    const auto presenter = MakePresenter(*sessions, events, trace);
    std::unique_ptr<ServerConnection> connection;
    AlertHandler handler(
        [&connection](std::string_view message) { return connection->Send(message); }, *presenter,
        events, trace);
    DispatchHooks hooks;
    hooks.on_message = [&handler](const std::string& message) { handler.HandleMessage(message); };
    ConnectionOptions options;
    options.server_name = settings.server_name;
    options.server_port = settings.server_port;
    options.more_servers = settings.more_servers;
    connection = std::make_unique<ServerConnection>(
        options, [&settings, &version] { return BuildRegistrationMessage(settings, version); },
        std::move(hooks), &events, notifier, trace);

    platform::ConsoleLogonWatch logon_watch([&connection, &trace] {
        trace.Write("A user logged on at the console: registering again.\n");
        connection->SendRegistration();
    });
    if (!logon_watch.Watching()) {
        trace.Write("Logons at the console cannot be watched (no systemd-logind).\n");
    }
    connection->Start();
    platform::NotifyServiceManager("READY=1");

    stop_signals.async_wait([&](const std::error_code& error, int) {
        if (!error) {
            main_loop.stop();
        }
    });
    main_loop.run();

    platform::NotifyServiceManager("STOPPING=1");
    connection->Stop();
    events.WriteEvent(client_event::kStopped);
    return 0;
}

}  // namespace vorna::client
