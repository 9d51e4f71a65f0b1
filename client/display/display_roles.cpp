#include "client/display/display_roles.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <iostream>

#include "client/display/alert_routine.hpp"
#include "client/display/launch_guard.hpp"
#include "common/ascii_case.hpp"
#include "platform/display_output.hpp"
#include "platform/environment.hpp"
#include "platform/launch_proof.hpp"
#include "platform/termination_signal.hpp"

namespace vorna::display {

namespace {

bool DisplayReachable() {
    return platform::GetEnv("QT_QPA_PLATFORM") || platform::GetEnv("DISPLAY") ||
           platform::GetEnv("WAYLAND_DISPLAY");
}

// Qt picks X11 when it is told to, or finds DISPLAY and no Wayland compositor.
bool UsesX11() {
    const auto platform_name = platform::GetEnv("QT_QPA_PLATFORM");
    if (platform_name) {
        return platform_name->starts_with("xcb");
    }
    return platform::GetEnv("DISPLAY").has_value() && !platform::GetEnv("WAYLAND_DISPLAY");
}

}  // namespace

std::optional<DisplayRole> DisplayRoleOption(std::string_view option) {
    if (EqualsIgnoreCase(option, kRemoteDisplayOption)) {
        return DisplayRole::kRemote;
    }
    if (EqualsIgnoreCase(option, kConsoleDisplayOption)) {
        return DisplayRole::kConsole;
    }
    return std::nullopt;
}

int RunDisplayRole(DisplayRole role, int argc, char** argv) {
    platform::LaunchChannel channel;
    std::string text;
    const bool admitted = role == DisplayRole::kConsole ? IsLaunchedByAgent(channel, text)
                                                        : IsLaunchedByWinlogon(channel, text);
    if (!admitted) {
        std::cout << "Not started by the VORNA agent: nothing is shown.\n";
        return 1;
    }
    // The agent gave this process no output of its own: its lines go to the journal
    // under this user, never into the agent's service log.
    platform::UseOwnJournalOutput("vorna-display");
    std::string unreachable;
    if (!DisplayReachable()) {
        unreachable = "the session has no display";
    } else if (UsesX11()) {
        platform::X11DisplayOpens(platform::GetEnv("DISPLAY").value_or(""), unreachable);
    }
    if (!unreachable.empty()) {
        std::cout << "No display to show the alert on: " << unreachable << "\n";
        channel.ReportFailed(unreachable);
        return 1;
    }
    // Before Qt starts its threads, so they all leave the stop signals to the watch.
    platform::TerminationWatch termination;
    const EventWriter events = EventWriter::ForClient();
    SteadyAlertClock clock;
    DisplaySession session(clock, events);
    session.SetDisplayProcessMode();
    session.SetLaunchChannel(&channel);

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
    const auto outcome = role == DisplayRole::kConsole ? AlertThread(session, text)
                                                       : RemoteAlertThread(session, text);
    // Sent only when nothing was reported before (the window was never exposed).
    channel.ReportFailed(outcome == AlertOutcome::kWindowClosed ||
                                 outcome == AlertOutcome::kBalloonRemoved
                             ? "the window closed before it was on screen"
                             : "the text holds no broadcast or balloon to show");
    return 0;
}

}  // namespace vorna::display
