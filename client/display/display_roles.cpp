#include "client/display/display_roles.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <iostream>

#include "client/display/alert_routine.hpp"
#include "client/display/launch_guard.hpp"
#include "common/version_description.hpp"
#include "platform/environment.hpp"
#include "platform/termination_signal.hpp"

namespace vorna::display {

namespace {

bool DisplayReachable() {
    return platform::GetEnv("QT_QPA_PLATFORM") || platform::GetEnv("DISPLAY") ||
           platform::GetEnv("WAYLAND_DISPLAY");
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<DisplayRole> DisplayRoleOption(std::string_view option) {
    if (SameIgnoringCase(option, kRemoteDisplayOption)) {
        return DisplayRole::kRemote;
    }
    if (SameIgnoringCase(option, kConsoleDisplayOption)) {
        return DisplayRole::kConsole;
    }
    return std::nullopt;
}

int RunDisplayRole(DisplayRole role, const std::string& text, int argc, char** argv) {
    const bool admitted =
        role == DisplayRole::kConsole ? IsLaunchedByAgent() : IsLaunchedByWinlogon();
    if (!admitted) {
        std::cout << "Not started by the VORNA agent: nothing is shown.\n";
        return 1;
    }
    if (!DisplayReachable()) {
        std::cout << "No display to show the alert on.\n";
        return 1;
    }
    // Before Qt starts its threads, so they all leave the stop signals to the watch.
    platform::TerminationWatch termination;
    VersionDescription version;
    version.DescribeWindowsVersion(false, std::cout);
    const EventWriter events = EventWriter::ForClient();
    SteadyAlertClock clock;
    DisplaySession session(clock, events, version.VersionCode());
    session.SetDisplayProcessMode();

    // Qt sees the program name only: the alert text must never be read as a Qt option.
    char fallback_name[] = "vorna";
    int qt_argc = 1;
    char* qt_argv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallback_name, nullptr};
    QApplication app(qt_argc, qt_argv);
    app.setQuitOnLastWindowClosed(false);
    // The agent ends display processes for a clear command: close like a dismissal
    // without its event, so the screen settings are given back.
    std::unique_ptr<QSocketNotifier> stop_notifier;
    if (termination.Descriptor() >= 0) {
        stop_notifier =
            std::make_unique<QSocketNotifier>(termination.Descriptor(), QSocketNotifier::Read);
        QObject::connect(stop_notifier.get(), &QSocketNotifier::activated, [&] {
            if (termination.Consume()) {
                std::cout << "Stop requested: closing the alert.\n";
                session.StopFlag().Set();
            }
        });
    }
    if (role == DisplayRole::kConsole) {
        AlertThread(session, text);
    } else {
        RemoteAlertThread(session, text);
    }
    return 0;
}

}  // namespace vorna::display
