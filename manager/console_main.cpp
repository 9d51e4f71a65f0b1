#include "manager/console_main.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <iostream>

#include "client/connection/agent_identity.hpp"
#include "client/connection/client_settings.hpp"
#include "client/connection/machine_settings.hpp"
#include "client/connection/trace_output.hpp"
#include "common/ascii_case.hpp"
#include "manager/confirmer.hpp"
#include "manager/manager_console.hpp"
#include "platform/gui_notice.hpp"

namespace vorna::manager {

namespace {

// The machine's settings (the agent's public copy for an ordinary user); without an agent
// on this machine no server is known, so the logon dialog offers the one-time fields.
client::ClientSettings LoadConsoleSettings(platform::Notifier& notifier) {
    if (auto settings = client::LoadMachineClientSettings(notifier, std::cout)) {
        return *settings;
    }
    client::ClientSettings defaults;
    defaults.server_name.clear();
    defaults.guid = client::NewClientGuid().value_or(std::string(32, '0'));
    return defaults;
}

}  // namespace

bool IsConsoleSwitch(std::string_view argument) {
    return EqualsIgnoreCase(argument, "-beep");
}

int RunManagerConsole(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::GuiNotifier notifier;
    MessageBoxConfirmer confirmer;
    client::TraceOutput trace(std::cout);

    ConsoleOptions options;
    options.settings = LoadConsoleSettings(notifier);
    // The password goes only to the server this machine trusts: the pin its agent holds,
    // else the key this user saw first.
    KnownServersFile known_servers;
    options.connection.trust = client::TrustSettingsOf(options.settings);
    options.connection.known_servers = &known_servers;
    options.connection.sessions = std::make_shared<ClientSessionCache>();
    try {
        options.connection.tls =
            MakeClientContext(options.connection.trust, nullptr, options.connection.sessions);
    } catch (const std::exception& error) {
        std::cerr << "vorna: " << error.what() << "\n";
        return 1;
    }
    options.ctrl_held = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    // The vendor's site for "Check for Updates", replaceable for a local mirror.
    if (const QByteArray site = qgetenv("VORNA_UPDATE_SITE"); !site.isEmpty()) {
        options.update_site = site.toStdString();
    }
    ManagerConsole console(std::move(options), notifier, confirmer, trace);
    QObject::connect(
        &console, &ManagerConsole::Ended, &app, [&app](int code) { app.exit(code); },
        Qt::QueuedConnection);
    console.Start();
    return QApplication::exec();
}

}  // namespace vorna::manager
