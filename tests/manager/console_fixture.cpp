/*
 * Implements the window-test helpers: typing a logon as a person would, waiting for its outcome,
 * and starting both the seeded server and the console under test. ConsoleServer fills the store
 * before launching the server and keeps the port so Restart can reuse it. ConsoleUnderTest
 * overwrites the connection settings in the given options before building and starting the
 * console.
 */
#include "tests/manager/console_fixture.hpp"

#include <QLineEdit>
#include <QTest>

#include "manager/find_control.hpp"
#include "tests/support/widget_screenshot.hpp"

namespace vorna::test {

using manager::ControlId;
using manager::FindControl;

bool SaveConsoleScreenshot(QWidget* window, const QString& name) {
    return SaveScreenshot(window, "manager", name);
}

bool TypeLogon(manager::LogonDialog* dialog, const QString& password) {
    // With no dialog nothing is typed, and the && in LogOn and LogOnAgain then skips their wait.
    if (dialog == nullptr) {
        return false;
    }
    auto* user = FindControl<QLineEdit>(dialog, ControlId::kUserName);
    auto* pass = FindControl<QLineEdit>(dialog, ControlId::kPassword);
    if (user == nullptr || pass == nullptr) {
        return false;
    }
    QTest::keyClicks(user, "admin");
    QTest::keyClicks(pass, password);
    QTest::keyClick(pass, Qt::Key_Return);
    return true;
}

bool LogOn(manager::ManagerConsole& console, const QString& password) {
    // Waits at most 10,000 ms for the main sheet, and only after the typing succeeded.
    return TypeLogon(console.Logon(), password) &&
           QTest::qWaitFor([&] { return console.Sheet() != nullptr; }, 10'000);
}

bool LogOnAgain(manager::ManagerConsole& console, const QString& password) {
    return TypeLogon(console.Logon(), password) &&
           QTest::qWaitFor([&] { return console.Logon() == nullptr; }, 10'000);
}

ConsoleServer::ConsoleServer(const Seed& seed) {
    // An empty Seed is skipped, leaving the store as the server creates it.
    if (seed) {
        // The store is filled before the server starts, so the first server already sees the
        // seeded data.
        seed(StorePath());
    }
    server_ = std::make_unique<ForegroundServer>(dir_.Path());
    port_ = server_->Port();
}

void ConsoleServer::Restart(const std::string& password) {
    ForegroundServerOptions options;
    options.settings["Server Port"] = std::to_string(port_);
    options.settings["SenderPassword"] = password;
    // The old server is destroyed before its replacement is created, since both use the same port.
    server_.reset();
    server_ = std::make_unique<ForegroundServer>(dir_.Path(), options);
}

ConsoleUnderTest::ConsoleUnderTest(std::uint16_t port, manager::Confirmer& confirmer,
                                   manager::ConsoleOptions options) {
    // These three settings always override whatever the caller put in options.
    options.settings.server_name = "127.0.0.1";
    options.settings.server_port = port;
    options.settings.guid = kConsoleGuid;
    console_ =
        std::make_unique<manager::ManagerConsole>(std::move(options), notifier_, confirmer, trace_);
    console_->Start();
}

}  // namespace vorna::test
