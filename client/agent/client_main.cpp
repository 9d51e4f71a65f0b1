/*
 * Reads the vorna command line and runs one role: install, uninstall, a display process, the
 * console, a detached console launch, or the agent service. A "-servicestart" argument first
 * starts the installed service, whatever role follows. Install opens the registry store and stores
 * the install trust. It then installs the service with a callback that creates a client GUID, and
 * publishes server, port and GUID for local consoles. Any first argument that is not recognised
 * leads to the agent service; usage is printed only when there were no arguments and the service
 * manager did not start the process.
 */
#include "client/agent/client_main.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "client/agent/agent_service.hpp"
#include "client/agent/agent_settings.hpp"
#include "client/agent/console_role.hpp"
#include "client/agent/display_roles.hpp"
#include "client/agent/install_trust.hpp"
#include "client/connection/client_settings.hpp"
#include "client/connection/published_settings.hpp"
#include "common/ascii_case.hpp"
#include "common/event_messages.hpp"
#include "common/product.hpp"
#include "common/server_settings.hpp"
#include "common/service_install.hpp"
#include "common/service_unit.hpp"
#include "common/version_description.hpp"
#include "platform/notice.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/service.hpp"

namespace vorna::client {

namespace {

constexpr std::string_view kExampleHost = "vorna.example.org";
// After Start, the code waits this long before checking status; success is printed only if the
// service is running by then.
constexpr auto kServiceSettleTime = std::chrono::seconds(3);

// Starts the installed service and says so once it runs.
void StartInstalledService(std::ostream& out) {
    out << "Initializing... " << std::flush;
    const platform::ServiceManager manager;
    const std::string unit(kClientUnitName);
    // When Start fails, nothing follows "Initializing..." and ClientMain still goes on to the
    // chosen role.
    if (!manager.Start(unit)) {
        return;
    }
    std::this_thread::sleep_for(kServiceSettleTime);
    if (manager.QueryStatus(unit) == platform::ServiceState::Running) {
        out << "VORNA Client service has started successfully.\r\n" << std::flush;
    }
}

std::shared_ptr<platform::RegistryStore> OpenStore(platform::Notifier& notifier,
                                                   std::ostream& err) {
    // OpenDefault reports failure by throwing RegistryError. It becomes a notice, an error line
    // and a null store, and each caller then returns exit code 1.
    try {
        return platform::RegistryStore::OpenDefault();
    } catch (const platform::RegistryError& error) {
        ShowRegistryError(notifier);
        err << "vorna: " << error.what() << "\n";
        return nullptr;
    }
}

int Install(const std::vector<std::string>& args, bool keep_guid, platform::Notifier& notifier,
            ClientProgramIo io) {
    auto store = OpenStore(notifier, io.err);
    if (!store) {
        return 1;
    }
    // Before the service can start: it must know its server's key from its first connection.
    if (!StoreInstallTrust(args, *store, !keep_guid, io.out, io.err)) {
        return 1;
    }
    ClientSettingsStore settings_store(*store, notifier, io.out);
    settings_store.SetKeepExistingGuid(keep_guid);
    const platform::ServiceManager manager;
    VersionDescription version;
    // The installer is given a way to create a client GUID through the same settings store that
    // was told whether to keep an existing one.
    ServiceInstaller installer(ClientServiceProgram([&settings_store] {
                                   ClientSettings created;
                                   settings_store.CreateClientGuid(false, created);
                               }),
                               manager, version, notifier, io.out, io.err);
    // The installer reuses the store already opened instead of opening another.
    installer.SetStoreOpener([store] { return store; });
    // The program name is put in front of the arguments, so the installer receives e.g. {"vorna",
    // "-install", "-server", host, "-port", "50911"}.
    std::vector<std::string> words{"vorna"};
    words.insert(words.end(), args.begin(), args.end());
    const bool installed = installer.InstallService(words);
    // The console of every local user reads server, port and GUID from here.
    const ClientSettings settings = settings_store.LoadClientSettings();
    if (!PublishClientSettings(settings)) {
        io.err << "vorna: the public client settings could not be written to "
               << PublishedSettingsPath().string() << "\n";
    }
    io.out.flush();
    return installed ? 0 : 1;
}

int Uninstall(platform::Notifier& notifier, ClientProgramIo io) {
    const platform::ServiceManager manager;
    VersionDescription version;
    // For removal, the program description carries no GUID callback.
    ServiceInstaller installer(ClientServiceProgram(), manager, version, notifier, io.out, io.err);
    const bool removed = installer.UninstallService();
    io.out.flush();
    return removed ? 0 : 1;
}

}  // namespace

std::string UsageText() {
    const std::string host(kExampleHost);
    std::string text = "\n\n\n\n";
    text += std::string(kMakerName) + " - Emergency Alert Messaging System - Version " +
            std::string(kClientVersion) + "\n";
    text += "Client agent, display process and manager console.\n";
    text += "Emergency alerts to every screen, within seconds.\n\n";
    text += "Commandline Parameters:\n";
    text += "-install\t Install this application as a service.\n";
    text += "\t(Required parameters with -install)\n";
    text += "\t-server\t The address of the VORNA Server. (i.e. " + host + ")\n";
    text += "\t-port\t The port of the VORNA Server. (i.e. 50911)\n";
    text += "\tExample: vorna.exe -install -server " + host + " -port 50911\n\n";
    text += "\n-uninstall\t Uninstalls this application if installed as a service.\n";
    return text;
}

ClientCommand ReadClientCommandLine(const std::vector<std::string>& args) {
    ClientCommand command;
    // Matched at any position and in any case, so it combines with every role.
    command.start_service = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return ToLowerAscii(a) == "-servicestart";
    });
    // Only the first argument picks the role, compared in lowercase; "-DisplayAlertNowWTS" gives
    // kDisplayRemote.
    const std::string first = args.empty() ? std::string() : ToLowerAscii(args[0]);
    if (first == "-install") {
        command.role = ClientRole::kInstall;
        // "-nonewguid" counts only as the second argument.
        command.keep_guid = args.size() > 1 && ToLowerAscii(args[1]) == "-nonewguid";
    } else if (first == "-uninstall") {
        command.role = ClientRole::kUninstall;
    } else if (first == "-displayalertnowwts") {
        command.role = ClientRole::kDisplayRemote;
        command.display_text = args.size() > 1 ? args[1] : std::string();
    } else if (first == "-displayalertnow") {
        command.role = ClientRole::kDisplayConsole;
        command.display_text = args.size() > 1 ? args[1] : std::string();
    } else if (first == "-beep") {
        command.role = ClientRole::kConsole;
    } else if (first == "-run") {
        command.role = ClientRole::kDetached;
    } else {
        // An unrecognised first argument keeps kService without usage. For example,
        // {"-servicestart"} starts the installed service and then runs the service role silently.
        command.show_usage = args.empty();
    }
    return command;
}

int ClientMain(const std::vector<std::string>& args, ClientProgramIo io) {
    const EventWriter events = EventWriter::ForClient();
    platform::DaemonNotifier notifier(events.Log(), io.err);

    const ClientCommand command = ReadClientCommandLine(args);
    if (command.start_service) {
        StartInstalledService(io.out);
    }
    switch (command.role) {
        case ClientRole::kInstall:
            return Install(args, command.keep_guid, notifier, io);
        case ClientRole::kUninstall:
            return Uninstall(notifier, io);
        case ClientRole::kDisplayRemote:
            return RunDisplayRole(DisplayRole::kRemote);
        case ClientRole::kDisplayConsole:
            return RunDisplayRole(DisplayRole::kConsole);
        case ClientRole::kConsole:
            return RunConsoleRole(args);
        case ClientRole::kDetached: {
            auto self = platform::CurrentExecutable();
            // The program starts itself again, detached, with "-beep", so the console runs as its
            // own process. An unreadable own path is reported like a failed start.
            auto error = self ? platform::StartDetached(*self, {"-beep"})
                              : std::optional<std::string>("own path unreadable");
            if (error) {
                io.out << "CreateProcess failed (" << *error << ").\n" << std::flush;
                return 1;
            }
            return 0;
        }
        case ClientRole::kService:
            // Falls through to the agent service below, like unrecognised arguments.
            break;
    }
    // The usage banner is for a person at a terminal, not for the service's journal at
    // every start (the service loads its settings once, itself).
    if (command.show_usage && !platform::StartedByServiceManager()) {
        io.out << UsageText() << std::flush;
    }
    return RunAgentService(io.out, io.err);
}

}  // namespace vorna::client
