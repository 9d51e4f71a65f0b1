/*
 * Handles one alert text in a display process. RunAlert parses it and answers test and clear
 * commands with an event; a clear also sets the stop flag the process's windows share. Any other
 * alert is logged and, in display process mode, shown as a balloon or as full-screen windows. Each
 * show blocks in its own QEventLoop: a window until the dialog emits Finished, a balloon until its
 * time has passed or the stop flag is set. Both report to the session's launch channel once
 * something is on screen.
 */
#include "client/display/alert_routine.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <iostream>

#include "client/alert/alert_parser.hpp"
#include "client/display/balloon_content.hpp"
#include "client/display/sound_player.hpp"
#include "client/display/sound_table.hpp"
#include "platform/environment.hpp"
#include "platform/screen_awake.hpp"

namespace vorna::display {

namespace {

constexpr std::chrono::milliseconds kBalloonLoopPeriod{100};
constexpr std::chrono::milliseconds kExposedCheckPeriod{20};

// The X11 method is tried only on the xcb platform, with an empty display name when DISPLAY is
// unset. Inhibition is the fallback there and the only way elsewhere. The result may still be
// null, and that is logged.
std::unique_ptr<platform::ScreenAwake> KeepScreenAwake() {
    std::unique_ptr<platform::ScreenAwake> awake;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        awake = platform::KeepX11ScreenAwake(platform::GetEnv("DISPLAY").value_or(""));
    }
    if (!awake) {
        awake = platform::KeepScreenAwakeByInhibit("VORNA", "Emergency alert on screen");
    }
    std::cout << "Screen kept awake: " << (awake ? awake->Method() : "not possible") << "\n";
    return awake;
}

AlertOutcome ShowWindow(DisplaySession& session, const client::AlertRecord& alert,
                        QScreen* screen) {
    // The sound player lives on this frame, so the pointer to it in services points at a live
    // player only while ShowWindow runs.
    QtAlertSoundPlayer sound;
    AlertWindowServices services;
    services.clock = &session.Clock();
    services.stop_flag = &session.StopFlag();
    services.events = &session.Events();
    services.sound = &sound;
    services.sound_folder = SoundFolder();
    services.keep_awake = KeepScreenAwake;

    // The alert covers every monitor: the primary window on the given (or primary)
    // screen, mirrors on the others, opened first so the primary ends up with the focus.
    std::vector<std::unique_ptr<AlertDialog>> mirrors;
    // Mirrors are made only when no screen was given; with a screen the alert is a single window.
    // Each mirror gets a copy of the services without sound and keep-awake.
    if (screen == nullptr) {
        for (QScreen* other : QGuiApplication::screens()) {
            if (other != QGuiApplication::primaryScreen()) {
                AlertWindowServices quiet = services;
                quiet.sound = nullptr;
                quiet.keep_awake = nullptr;
                mirrors.push_back(std::make_unique<AlertDialog>(alert, std::move(quiet), other));
            }
        }
    }
    AlertDialog dialog(alert, std::move(services), screen);
    // Mirrors are linked and opened before the primary's Open, so the primary is the last window
    // shown.
    for (auto& mirror : mirrors) {
        mirror->MirrorOf(&dialog);
        mirror->Open();
    }
    QEventLoop loop;
    QObject::connect(&dialog, &AlertDialog::Finished, &loop, &QEventLoop::quit);
    // The agent acknowledges the alert only once the window is really on the screen.
    QTimer exposed;
    // Checks every 20 ms until the native window exists and is exposed. It then stops itself, so
    // ReportShown is sent once, together with a log line giving the dialog's size.
    QObject::connect(&exposed, &QTimer::timeout, &loop, [&] {
        if (dialog.windowHandle() != nullptr && dialog.windowHandle()->isExposed()) {
            exposed.stop();
            std::cout << "Alert window on screen: " << dialog.width() << "x" << dialog.height()
                      << "\n"
                      << std::flush;
            session.ReportShown();
        }
    });
    // Only logs; gaining the focus changes nothing in the alert.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop, [&](QWindow* focus) {
        if (focus != nullptr && focus == dialog.windowHandle()) {
            std::cout << "Alert window has the keyboard focus.\n" << std::flush;
        }
    });
    dialog.Open();
    exposed.start(kExposedCheckPeriod);
    // The loop runs only while the dialog is still open; an alert that ended inside Open returns
    // at once.
    if (dialog.End() == AlertEnd::kOpen) {
        loop.exec();
    }
    // Every window path gives kWindowClosed, however the dialog ended.
    return AlertOutcome::kWindowClosed;
}

// Reports the balloon as shown right after Show, without waiting for it to be exposed.
AlertOutcome ShowBalloonFor(DisplaySession& session, const client::AlertRecord& alert) {
    const BalloonContent content = MakeBalloonContent(alert);
    BalloonPresenter presenter;
    presenter.Show(content);
    session.ReportShown();
    const auto start = session.Clock().Now();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Checked every 100 ms, so removal can come up to one period late; e.g. with shown_for
        // 120000 ms it ends on the first tick at or after 120 s.
        if (session.Clock().Now() - start >= content.shown_for || session.StopFlag().IsSet()) {
            loop.quit();
        }
    });
    poll.start(kBalloonLoopPeriod);
    loop.exec();
    // Removed before returning; the presenter's destructor calls Remove again at the end of the
    // scope.
    presenter.Remove();
    return AlertOutcome::kBalloonRemoved;
}

AlertOutcome RunAlert(DisplaySession& session, const std::string& text, QScreen* screen) {
    const auto alert = client::ParseAlert(text);
    if (!alert) {
        return AlertOutcome::kNotAnAlert;
    }
    // Test alerts are only logged as silent tests and are never shown.
    if (alert->kind == client::AlertKind::kTest) {
        session.Events().WriteEvent(client_event::kSilentTest);
        return AlertOutcome::kSilentTest;
    }
    if (alert->IsClearCommand()) {
        // The process table of a display process is empty: nothing to terminate.
        session.StopFlag().Set();
        session.Events().WriteEvent(client_event::kDismissedRemotely);
        return AlertOutcome::kCleared;
    }
    // The broadcast is logged before the mode check, so it is logged even when this process does
    // not show it.
    session.Events().WriteEvent(client_event::kBroadcastReceived, {alert->message});
    if (!session.DisplayProcessMode()) {
        // Outside a display process the agent's session launch shows the alert.
        return AlertOutcome::kNotAnAlert;
    }
    if (alert->kind == client::AlertKind::kBalloon) {
        return ShowBalloonFor(session, *alert);
    }
    return ShowWindow(session, *alert, screen);
}

}  // namespace

DisplaySession::DisplaySession(const AlertClock& clock, const EventWriter& events)
    : clock_(clock), events_(events) {}

// Both entry points just call RunAlert; they differ only in name.
AlertOutcome AlertThread(DisplaySession& session, const std::string& text, QScreen* screen) {
    return RunAlert(session, text, screen);
}

AlertOutcome RemoteAlertThread(DisplaySession& session, const std::string& text, QScreen* screen) {
    return RunAlert(session, text, screen);
}

}  // namespace vorna::display
