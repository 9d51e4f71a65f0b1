/*
 * Builds the agent from its parts in the order they depend on one another. The handler sends
 * through the connection, and the connection passes each incoming message back to the handler.
 * Both are linked by lambdas that capture this, so neither side may be used before the constructor
 * ends. Only Start opens the connection. Start and Stop each act once, and the destructor's Stop
 * writes the stop event even when Start never ran.
 */
#include "client/agent/agent.hpp"

#include <ostream>

#include "client/agent/agent_settings.hpp"
#include "client/connection/registration.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"

namespace vorna::client {

Agent::Agent(std::ostream& out, std::ostream& err, AgentPlatform platform)
    : notifier_(events_.Log(), err),
      trace_(out),
      settings_(LoadAgentSettings(notifier_, out, true)) {
    events_.WriteEvent(client_event::kStarted);
    // A test's provider is borrowed. Otherwise the agent makes its own and keeps it in
    // own_sessions_.
    if (platform.sessions != nullptr) {
        sessions_ = platform.sessions;
    } else {
        own_sessions_ = MakeSessionProvider();
        sessions_ = own_sessions_.get();
    }
    presenter_ = MakePresenter(std::move(platform.display_program));
    handler_ = std::make_unique<AlertHandler>(
        [this](std::string_view message) { return connection_->Send(message); }, *presenter_,
        events_, trace_);
    DispatchHooks hooks;
    hooks.on_message = [this](const std::string& message) { handler_->HandleMessage(message); };
    // The known server must exist before MakeConnectionOptions takes its pointer.
    known_server_ = std::make_unique<MachineKnownServer>(settings_);
    connection_ = std::make_unique<ServerConnection>(
        MakeConnectionOptions(out),
        [this] { return BuildRegistrationMessage(settings_, version_); }, std::move(hooks),
        &events_, notifier_, trace_);
    logon_watch_ = std::make_unique<platform::ConsoleLogonWatch>([this] {
        trace_.Write("A user logged on at the console: registering again.\n");
        connection_->SendRegistration();
    });
    // Without a watch the agent still runs, but it no longer registers again when a user logs on.
    if (!logon_watch_->Watching()) {
        trace_.Write("Logons at the console cannot be watched (no systemd-logind).\n");
    }
}

Agent::~Agent() {
    Stop();
}

void Agent::Start() {
    // Only the first Start opens the connection. Later calls, even after Stop, do nothing.
    if (started_) {
        return;
    }
    started_ = true;
    connection_->Start();
}

void Agent::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    connection_->Stop();
    events_.WriteEvent(client_event::kStopped);
}

// Where alerts are shown: the logind sessions, or the one display VORNA_DISPLAY names
// on a machine whose screen runs without logind.
std::unique_ptr<platform::SessionProvider> Agent::MakeSessionProvider() {
    // VORNA_DISPLAY, when set, wins over logind.
    if (auto display = platform::GetEnv("VORNA_DISPLAY")) {
        trace_.Write("Alerts go to the display " + *display + " only.\n");
        return std::make_unique<platform::FixedDisplaySession>(*display);
    }
    if (!platform::IsSuperuser()) {
        // This is only a warning: the logind sessions are used all the same.
        trace_.Write("Not running as root: alerts reach only this user's own sessions.\n");
    }
    return std::make_unique<platform::LogindSessions>();
}

std::unique_ptr<AlertPresenter> Agent::MakePresenter(std::filesystem::path display_program) {
    // An empty path means this program's own executable serves as the display process.
    if (display_program.empty()) {
        if (auto self = platform::CurrentExecutable()) {
            display_program = *self;
        }
    }
    if (display_program.empty()) {
        trace_.Write("The program's own path cannot be read: no display process can be started.\n");
        // Here session_presenter_ stays null, so Sessions() returns null.
        return std::make_unique<NoSessionPresenter>(trace_);
    }
    auto presenter =
        std::make_unique<SessionPresenter>(*sessions_, std::move(display_program), events_, trace_);
    // The raw pointer only observes the presenter; presenter_ owns it.
    session_presenter_ = presenter.get();
    return presenter;
}

ConnectionOptions Agent::MakeConnectionOptions(std::ostream& out) {
    ConnectionOptions options;
    options.server_name = settings_.server_name;
    options.server_port = settings_.server_port;
    options.more_servers = settings_.more_servers;
    options.trust = TrustSettingsOf(settings_);
    options.known_servers = known_server_.get();
    // One session cache is shared by the options and the TLS context built from them.
    options.sessions = std::make_shared<ClientSessionCache>();
    const auto identity =
        LoadOrCreateAgentIdentity(AgentIdentityFilesBeside(platform::RegistryStore::DefaultPath()),
                                  settings_.guid, false, out);
    try {
        options.tls =
            MakeClientContext(options.trust, identity ? &*identity : nullptr, options.sessions);
    } catch (const std::exception& error) {
        // Without a usable CA file no server can be trusted: the agent waits for a fix.
        trace_.Write(std::string("TLS cannot be set up: ") + error.what() + "\n");
        // The refusal event carries the server name, port, "(none)" and the error text.
        events_.WriteError(
            client_event::kServerKeyRefused,
            {settings_.server_name, std::to_string(settings_.server_port), "(none)", error.what()});
        options.tls = MakeClientContext({"-", ""}, nullptr, nullptr);  // accepts no key
        options.trust.pin = std::string(1, '-');  // gcc 12 -O2 misreads an assign here
    }
    return options;
}

}  // namespace vorna::client
