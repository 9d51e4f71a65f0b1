#include "server/core/server_host.hpp"

#include "common/product.hpp"
#include "common/service_install.hpp"
#include "common/version_description.hpp"
#include "platform/process.hpp"
#include "platform/service.hpp"
#include "server/core/dispatcher.hpp"
#include "server/core/listener.hpp"
#include "server/core/manager_authenticator.hpp"

#include <asio/post.hpp>
#include <asio/signal_set.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace vorna::server {

namespace {

constexpr std::string_view kUsage =
    "Commandline Parameters:\n-install\t\t Install this application as a service.\n"
    "-uninstall\t\t Uninstalls this application if installed as a service.\n";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void WriteBanner(std::ostream& out) {
    out << "\n\n\n\n"
        << kProductName << " (VORNA) Server\n"
        << "Copyright " << kMakerName << "\n"
        << "Emergency alerts to every screen, within seconds.\n\n";
    out.flush();
}

}  // namespace

ServerRuntime::ServerRuntime(const ServerSettings& settings, platform::RegistryStore& store,
                             platform::Notifier& notifier, const EventWriter& events,
                             const Trace& trace, ComponentFactory factory)
    : settings_(settings),
      store_(store),
      notifier_(notifier),
      events_(events),
      trace_(trace),
      factory_(std::move(factory)) {}

int ServerRuntime::Run(const std::function<void(std::optional<std::uint16_t>)>& on_started) {
    asio::io_context io(1);
    // Logons, mail, database queries and file output block; they run here.
    asio::thread_pool workers(4);
    ConnectionTable table;
    ServerContext context{io, workers, table, trace_, store_, notifier_, settings_};
    std::unique_ptr<ServerComponents> components = factory_(context);

    ManagerAuthenticator authenticator(
        settings_,
        [this](const AuthenticationRecord& record) {
            // A declined logon is what an admin acts on: a warning, with the address.
            const platform::EventField peer[] = {{server_event::kPeerAddressField, record.peer}};
            events_.WriteEvent(
                record.approved ? platform::EventType::Information : platform::EventType::Warning,
                server_event::kAuthentication, record.strings,
                record.peer.empty() ? std::span<const platform::EventField>() : peer);
        },
        [this](const std::string& line) { trace_(kTraceBasic, line, "\n"); });

    ListenerOptions options;
    const bool port_valid = settings_.server_port >= 0 && settings_.server_port <= 65535;
    options.port = static_cast<std::uint16_t>(port_valid ? settings_.server_port : 0);
    if (settings_.tcp_tickle_time > 0) {
        options.tickle_interval = std::chrono::milliseconds(settings_.tcp_tickle_time);
    }
    Listener listener(io, table, trace_, options);
    Dispatcher dispatcher(
        io, workers, table, trace_, components->Directory(), components->Alerts(),
        [&authenticator](const std::string& user, const std::string& password,
                         const std::string& peer) {
            return authenticator.AuthenticateManager(user, password, peer);
        },
        {.domain_authentication_enabled = settings_.enable_domain_authentication != 0});
    listener.SetBlockHandler([&dispatcher](SocketInformation& connection, std::string_view block) {
        dispatcher.DispatchServerBlock(connection, block);
    });

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const std::error_code& error, int) {
        if (error) {
            return;
        }
        trace_(kTraceBasic, "Stopping...\n");
        listener.Stop();
        // Let what the stop queued (closing connections) run, then leave the loop.
        asio::post(io, [&io] { io.stop(); });
    });

    std::optional<std::uint16_t> port;
    if (!port_valid) {
        trace_(kTraceBasic, "Binding failed: \"Server Port\" ", settings_.server_port,
               " is not a port number\n");
    } else if (!listener.Start()) {
        port = listener.Port();
    }
    on_started(port);
    io.run();
    // Workers may still post results back: finish them before the loop goes away.
    workers.join();
    return 0;
}

int ServerMain(const std::vector<std::string>& args, const ComponentFactory& factory,
               ServerProgramIo io) {
    WriteBanner(io.out);
    platform::RaiseOpenFileLimit();

    EventWriter events = EventWriter::ForServer();
    platform::DaemonNotifier notifier(events.Log(), io.err);

    std::shared_ptr<platform::RegistryStore> store;
    try {
        store = platform::RegistryStore::OpenDefault();
    } catch (const platform::RegistryError& error) {
        ShowRegistryError(notifier);
        io.err << "vornaserver: " << error.what() << "\n";
        return 1;
    }
    const ServerSettings settings = ReadServerSettings(*store, notifier);

    // The foreground mode always traces; the service run only as "Debug" asks.
    const Trace foreground_trace(std::max(settings.debug, 1), io.out);
    const Trace service_trace(settings.debug, io.out);
    auto run_foreground = [&] {
        ServerRuntime runtime(settings, *store, notifier, events, foreground_trace, factory);
        return runtime.Run([&](std::optional<std::uint16_t> port) {
            if (port) {
                io.out << "Serving in the foreground on port " << *port
                       << "; Ctrl-C or SIGTERM stops.\n";
            } else {
                io.out << "The listener could not be set up; Ctrl-C or SIGTERM stops.\n";
            }
            io.out.flush();
        });
    };

    if (settings.debug == 1 || settings.debug > 87) {
        run_foreground();
    }

    const std::string first = args.empty() ? std::string() : Lower(args.front());
    if (args.empty()) {
        io.out << kUsage;
        io.out.flush();
    } else if (first == "-install" || first == "-uninstall") {
        platform::ServiceManager manager;
        VersionDescription version;
        ServiceInstaller installer(ServerServiceProgram(), manager, version, notifier, io.out,
                                   io.err);
        const bool done =
            first == "-install" ? installer.InstallService(args) : installer.UninstallService();
        io.out.flush();
        return done ? 0 : 1;
    } else if (first == "-beep") {
        return run_foreground();
    } else if (first == "-run") {
        auto self = platform::CurrentExecutable();
        auto error = self ? platform::StartDetached(*self, {"-beep"})
                          : std::optional<std::string>("own path unreadable");
        if (error) {
            io.out << "CreateProcess failed (" << *error << ").\n";
            return 0;
        }
        return 1;
    }

    if (!platform::StartedByServiceManager()) {
        // Started by hand: there is no service manager to hand the service entry to.
        return 0;
    }
    events.WriteEvent(server_event::kStarted);
    ServerRuntime runtime(settings, *store, notifier, events, service_trace, factory);
    runtime.Run([&](std::optional<std::uint16_t> port) {
        if (port) {
            events.WriteEvent(server_event::kAcceptingConnections, {std::to_string(*port)});
        }
        // Running even without a listener: the service keeps its state, as set-up
        // failures only end the listener.
        platform::NotifyServiceManager("READY=1");
    });
    platform::NotifyServiceManager("STOPPING=1");
    events.WriteEvent(server_event::kStopped);
    return 0;
}

}  // namespace vorna::server
