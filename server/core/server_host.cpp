#include "server/core/server_host.hpp"

#include "common/ascii_case.hpp"
#include "common/product.hpp"
#include "common/service_install.hpp"
#include "common/version_description.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/service.hpp"
#include "server/core/dispatcher.hpp"
#include "server/core/listener.hpp"
#include "server/core/manager_authenticator.hpp"
#include "server/core/service_status.hpp"
#include "server/secure/enrolment.hpp"
#include "server/secure/server_identity.hpp"

#include <asio/post.hpp>
#include <asio/signal_set.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace vorna::server {

namespace {

constexpr std::string_view kUsage =
    "Commandline Parameters:\n-install\t\t Install this application as a service.\n"
    "-uninstall\t\t Uninstalls this application if installed as a service.\n";

constexpr std::chrono::milliseconds kLoopBusyTimeout{250};

void WriteBanner(std::ostream& out) {
    out << "\n\n\n\n"
        << kProductName << " (VORNA) Server\n"
        << "Copyright " << kMakerName << "\n"
        << "Emergency alerts to every screen, within seconds.\n\n";
    out.flush();
}

// What peers pin: the key is made here when the server has none yet.
int PrintFingerprint(const platform::RegistryStore& store, const ServerSettings& settings,
                     ServerProgramIo io) {
    try {
        const auto identity = secure::ServerIdentity::LoadOrCreate(secure::ChooseIdentityFiles(
            store.Path(), settings.tls_certificate_file, settings.tls_key_file));
        io.out << identity.Fingerprint() << "\n";
        io.out.flush();
        return 0;
    } catch (const secure::IdentityError& error) {
        io.err << "vornaserver: server key: " << error.what() << "\n";
        return 1;
    }
}

// Enrolment from the command line: a one-time token for "vorna -install ... -enrol",
// the agents waiting for approval, and an approval.
int RunEnrolmentCommand(const std::string& command, const std::vector<std::string>& args,
                        platform::RegistryStore& store, ServerProgramIo io) {
    if (command == "-enroltoken") {
        const auto token = secure::CreateEnrolToken(store);
        if (!token) {
            io.err << "vornaserver: no enrolment token could be stored\n";
            return 1;
        }
        io.out << *token << "\n";
        return 0;
    }
    if (command == "-pending") {
        for (const auto& client : secure::ListPendingClients(store)) {
            io.out << client.guid << '\t' << client.computer_name << '\t' << client.address << '\t'
                   << client.fingerprint << "\n";
        }
        return 0;
    }
    if (args.size() < 2) {
        io.err << "vornaserver: -approve wants the GUID of a waiting agent\n";
        return 1;
    }
    if (const auto error = secure::ApprovePendingClient(store, args[1])) {
        io.err << "vornaserver: " << *error << "\n";
        return 1;
    }
    io.out << "Approved " << args[1] << "\n";
    return 0;
}

// Ends the process at once: a logon thread left in PAM still uses the program's
// objects, which the normal exit would destroy under it.
[[noreturn]] void EndNow(ServerProgramIo io, int code) {
    io.out.flush();
    io.err.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

int SettingsUnreadable(const EventWriter& events, ServerProgramIo io,
                       const std::filesystem::path& path, const std::string& reason) {
    events.WriteError(server_event::kSettingsUnreadable, {path.string(), reason});
    io.err << "vornaserver: cannot read the settings in " << path.string() << ": " << reason
           << "\n";
    io.err.flush();
    return 1;
}

// The store the settings come from, said at start; nullptr (after the error event and
// a line on standard error) when it cannot serve: a folder named by VORNA_STORE that
// does not exist (a typing error would otherwise start a server on empty settings), a
// file that cannot be opened, or one this process may not write.
std::shared_ptr<platform::RegistryStore> OpenSettingsStore(const EventWriter& events,
                                                           ServerProgramIo io) {
    const std::filesystem::path path = platform::RegistryStore::DefaultPath();
    io.out << "Settings store: " << path.string() << "\n";
    io.out.flush();
    std::error_code error;
    if (platform::GetEnv("VORNA_STORE") && path.has_parent_path() &&
        !std::filesystem::is_directory(path.parent_path(), error)) {
        SettingsUnreadable(events, io, path,
                           "the folder " + path.parent_path().string() + " does not exist");
        return nullptr;
    }
    std::shared_ptr<platform::RegistryStore> store;
    try {
        store = platform::RegistryStore::Open(path);
    } catch (const platform::RegistryError& failure) {
        SettingsUnreadable(events, io, path, failure.what());
        return nullptr;
    }
    if (store->ReadOnly()) {
        SettingsUnreadable(events, io, path,
                           "this process may only read it (file mode, owner "
                           "or an immutable file)");
        return nullptr;
    }
    return store;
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

int ServerRuntime::Run(const std::function<void(const ServerStart&)>& on_started) {
    // The loop's own store work (zone look-ups, directory commands) must not wait
    // seconds for a lock another process holds: it fails soon and says so instead.
    store_.SetBusyTimeout(kLoopBusyTimeout);
    asio::io_context io(1);
    // Logons, mail, database queries and file output block; they run here.
    asio::thread_pool workers(4);
    ConnectionTable table;
    ServiceStatusReporter status(io, table, platform::NotifyServiceManager,
                                 platform::ServiceWatchdogInterval());
    AuditSink audit = [this, &status](unsigned id, const std::vector<std::string>& strings,
                                      const AuditSubject& subject) {
        if (id == server_event::kAlertAccepted) {
            status.NoteAlert(subject.message_id);
        }
        WriteAuditEvent(events_, id, strings, subject);
    };
    ServerContext context{io, workers, table, trace_, store_, notifier_, settings_, audit};
    std::unique_ptr<ServerComponents> components = factory_(context);

    // Shared with the logon threads: one abandoned at a stop may still be inside it.
    // Its sinks reach only what lives until the process ends.
    const auto authenticator = std::make_shared<ManagerAuthenticator>(
        settings_,
        [&events = events_](const AuthenticationRecord& record) {
            // A declined logon is what an admin acts on: a warning, with the address.
            WriteAuditEvent(
                events, server_event::kAuthentication, record.strings,
                {.user = record.strings.empty() ? std::string() : record.strings.front(),
                 .peer = record.peer},
                record.approved ? platform::EventType::Information : platform::EventType::Warning);
        },
        [&trace = trace_](const std::string& line) { trace(kTraceBasic, line, "\n"); });

    ListenerOptions options;
    const bool port_valid =
        settings_.server_port_valid && settings_.server_port >= 0 && settings_.server_port <= 65535;
    options.port = static_cast<std::uint16_t>(port_valid ? settings_.server_port : 0);
    if (settings_.tcp_tickle_time > 0) {
        options.tickle_interval = std::chrono::milliseconds(settings_.tcp_tickle_time);
    }
    // Every peer may check whom it talks to: the key is made at first start.
    std::shared_ptr<asio::ssl::context> tls;
    std::string identity_failure;
    try {
        const auto identity = secure::ServerIdentity::LoadOrCreate(secure::ChooseIdentityFiles(
            store_.Path(), settings_.tls_certificate_file, settings_.tls_key_file));
        trace_(kTraceBasic, identity.Created() ? "Created the server key " : "Server key ",
               identity.Files().key.string(), ", fingerprint ", identity.Fingerprint(), "\n");
        tls = identity.MakeServerContext();
        options.transport.tls = tls->native_handle();
    } catch (const secure::IdentityError& error) {
        identity_failure = std::string("server key: ") + error.what();
    }
    options.transport.allow_plaintext = settings_.allow_plaintext != 0;
    if (options.transport.allow_plaintext) {
        trace_(kTraceBasic, "\"AllowPlaintext\" is on: peers without TLS are served.\n");
    }
    Listener listener(io, table, trace_, options);
    // Logons have threads of their own: wrong passwords (seconds each in PAM) never hold
    // up e-mail and file output on the workers.
    LogonQueue logons(io, trace_, {}, [this](const LogonRefusals& refusals) {
        events_.WriteEvent(
            platform::EventType::Warning, server_event::kLogonsRefused,
            {std::to_string(refusals.count),
             std::to_string((refusals.interval.count() + 500) / 1000), refusals.top_addresses});
    });
    Dispatcher dispatcher(
        io, logons, table, trace_, components->Directory(), components->Alerts(),
        [authenticator](const std::string& user, const std::string& password,
                        const std::string& peer) {
            return authenticator->AuthenticateManager(user, password, peer);
        },
        {.domain_authentication_enabled = settings_.enable_domain_authentication != 0,
         .local_logon = [authenticator](const std::string& user, const std::string& password,
                                        const std::string& peer) {
             return authenticator->CheckLocal(user, password, peer);
         }});
    listener.SetBlockHandler([&dispatcher](SocketInformation& connection, std::string_view block) {
        dispatcher.DispatchServerBlock(connection, block);
    });

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const std::error_code& error, int signal) {
        if (error) {
            return;
        }
        stop_signal_ = signal;
        trace_(kTraceBasic, "Stopping...\n");
        status.Stop();
        listener.Stop();
        // Let what the stop queued (closing connections) run, then leave the loop.
        asio::post(io, [&io] { io.stop(); });
    });

    ServerStart start;
    if (!port_valid) {
        start.failure = "\"Server Port\" is not a port number";
    } else if (!identity_failure.empty()) {
        start.failure = identity_failure;
    } else if (const std::error_code error = listener.Start()) {
        start.failure = "port " + std::to_string(options.port) + ": " + error.message();
    } else {
        start.port = listener.Port();
    }
    if (!start.port) {
        trace_(kTraceBasic, "Cannot serve on port ", settings_.server_port, ": ", start.failure,
               "\n");
    }
    if (start.port) {
        ServingContext serving{logons,
                               [authenticator](const std::string& user, const std::string& password,
                                               const std::string& peer) {
                                   return authenticator->AuthenticateManager(user, password, peer);
                               },
                               events_};
        components->StartServing(serving);
    }
    on_started(start);
    if (start.port) {
        status.Start();
        io.run();
    }
    // A logon hanging in PAM must not hold the stop: it is abandoned, and the program
    // ends without waiting for it.
    if (!logons.Stop()) {
        abandoned_logons_ = true;
        trace_(kTraceBasic, "Stopping without waiting for the logons still running\n");
    }
    // Records still waiting are stored and long jobs cut short before the workers are
    // waited for: a stop must not hang on a mail server.
    components->Stop();
    workers.join();
    return start.port ? 0 : 1;
}

int ServerMain(const std::vector<std::string>& args, const ComponentFactory& factory,
               ServerProgramIo io) {
    // A script reads the fingerprint alone from the output.
    const std::string command_word = args.empty() ? std::string() : ToLowerAscii(args.front());
    const bool fingerprint_only = command_word == "-fingerprint" || command_word == "-enroltoken" ||
                                  command_word == "-approve" || command_word == "-pending";
    if (!fingerprint_only) {
        WriteBanner(io.out);
    }
    platform::RaiseOpenFileLimit();

    EventWriter events = EventWriter::ForServer();
    platform::DaemonNotifier notifier(events.Log(), io.err);

    // The store named on standard error: standard output is the printed value alone.
    const std::shared_ptr<platform::RegistryStore> store =
        OpenSettingsStore(events, fingerprint_only ? ServerProgramIo{io.err, io.err} : io);
    if (!store) {
        return 1;
    }
    const ServerSettings settings = ReadServerSettings(*store, notifier);
    if (command_word == "-fingerprint") {
        return PrintFingerprint(*store, settings, io);
    }
    if (const std::string command = args.empty() ? std::string() : ToLowerAscii(args.front());
        command == "-enroltoken" || command == "-approve" || command == "-pending") {
        return RunEnrolmentCommand(command, args, *store, io);
    }
    // Serving on defaults a server whose settings are gone would look healthy while no
    // manager can log on and the port may be the wrong one.
    if (!store->OpenKey(kServerSettingsKey)) {
        return SettingsUnreadable(events, io, store->Path(),
                                  "the key \"" + std::string(kServerSettingsKey) + "\" is missing");
    }

    // The foreground mode always traces; the service run only as "Debug" asks.
    const Trace foreground_trace(std::max(settings.debug, 1), io.out);
    const Trace service_trace(settings.debug, io.out);
    int foreground_signal = 0;
    auto run_foreground = [&] {
        ServerRuntime runtime(settings, *store, notifier, events, foreground_trace, factory);
        const int code = runtime.Run([&](const ServerStart& start) {
            if (start.port) {
                io.out << "Serving in the foreground on port " << *start.port
                       << "; Ctrl-C or SIGTERM stops.\n";
                io.out.flush();
            } else {
                io.err << "vornaserver: cannot serve: " << start.failure << "\n";
                io.err.flush();
            }
        });
        foreground_signal = runtime.StopSignal();
        if (runtime.AbandonedLogons()) {
            EndNow(io, code);
        }
        return code;
    };

    // The service manager runs the service, never a foreground pass first: that pass
    // would never report ready and would take the first stop request for itself.
    const bool service_manager = platform::StartedByServiceManager();
    const auto warn_if_nobody_can_log_on = [&] {
        if ((settings.sender_username.empty() || settings.sender_password.empty()) &&
            settings.enable_domain_authentication == 0) {
            events.WriteEvent(platform::EventType::Warning, server_event::kNoManagerLogon, {});
            io.err << "vornaserver: warning: no manager can log on: set \"SenderUsername\" and "
                      "\"SenderPassword\" (vornaconfig or vornareg), or turn on domain "
                      "authentication\n";
            io.err.flush();
        }
    };
    if ((settings.debug == 1 || settings.debug > 87) && !service_manager) {
        warn_if_nobody_can_log_on();
        if (const int code = run_foreground(); code != 0) {
            return code;
        }
        // SIGTERM stops the program; Ctrl-C ends only this pass, as closing the
        // window did, and the command line is handled next.
        if (foreground_signal == SIGTERM) {
            return 0;
        }
    }

    const std::string first = args.empty() ? std::string() : ToLowerAscii(args.front());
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
        warn_if_nobody_can_log_on();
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

    if (!service_manager) {
        // Started by hand: there is no service manager to hand the service entry to.
        return 0;
    }
    events.WriteEvent(server_event::kStarted);
    warn_if_nobody_can_log_on();
    ServerRuntime runtime(settings, *store, notifier, events, service_trace, factory);
    const int code = runtime.Run([&](const ServerStart& start) {
        if (start.port) {
            events.WriteEvent(server_event::kAcceptingConnections, {std::to_string(*start.port)});
            platform::NotifyServiceManager("READY=1");
            return;
        }
        // Never "ready" without a listener: the start fails and Restart= can act.
        events.WriteError(server_event::kCannotListen,
                          {std::to_string(settings.server_port), start.failure});
        io.err << "vornaserver: cannot serve: " << start.failure << "\n";
        io.err.flush();
    });
    if (code == 0) {
        platform::NotifyServiceManager("STOPPING=1");
    }
    events.WriteEvent(server_event::kStopped);
    if (runtime.AbandonedLogons()) {
        EndNow(io, code);
    }
    return code;
}

}  // namespace vorna::server
