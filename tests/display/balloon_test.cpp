// Balloon alerts: the decision (channel, title, text, time, icon id) through its seam,
// and the balloon this X server can show (no tray, no notification service here).
#include "client/display/balloon.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "client/agent/alert_parser.hpp"
#include "client/display/alert_routine.hpp"
#include "common/version_description.hpp"
#include "tests/display/display_fixture.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/widget_screenshot.hpp"

namespace vorna::display {
namespace {

using std::chrono::milliseconds;

// Parses a balloon message and turns it into the content the planner and presenter take; parsing
// must succeed.
BalloonContent Content(const std::string& title, const std::string& message, int timer) {
    auto alert = client::ParseAlert(test::BalloonText(title, message, timer));
    EXPECT_TRUE(alert);
    return MakeBalloonContent(*alert);
}

TEST(BalloonPlanTest, ChannelTitleTextAndTime) {
    struct Case {
        bool tray;
        bool notifications;
        BalloonChannel channel;
    };
    // A tray wins whenever one exists, notifications come next, and a plain window is used when
    // neither is available.
    const Case cases[] = {
        {true, true, BalloonChannel::kTray},
        {true, false, BalloonChannel::kTray},
        {false, true, BalloonChannel::kNotification},
        {false, false, BalloonChannel::kWindow},
    };
    // An 80-character title and a 100-character message with a 10-second timer, both longer than
    // the planner keeps.
    const auto content = Content(std::string(80, 'T'), std::string(100, 'm'), 10);
    for (const auto& c : cases) {
        const auto plan = PlanBalloon(content, 3, c.tray, c.notifications);
        EXPECT_EQ(plan.channel, c.channel);
        EXPECT_EQ(plan.icon_id, 3);
        // The plan cuts the title to 63 characters and the text to 64, keeps icon id 3, and turns
        // 10 seconds into 10,000 ms.
        EXPECT_EQ(plan.title, QString(63, 'T'));
        EXPECT_EQ(plan.text, QString(64, 'm'));
        EXPECT_EQ(plan.timeout_ms, 10'000);
    }
    // Negative timers other than -1 (which reads as 120) also show for two minutes.
    EXPECT_EQ(PlanBalloon(Content("t", "m", -3), 1, true, false).timeout_ms, 120'000);
    EXPECT_EQ(PlanBalloon(Content("t", "m", -1), 1, true, false).timeout_ms, 120'000);
}

TEST(BalloonPresenterTest, EveryBalloonHasItsOwnIconAndGoesAway) {
    // Without a tray the presenter falls back to its own window, which this test can see and
    // photograph.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "this check is for a screen without a tray";
    }
    BalloonPresenter presenter;
    const auto first = presenter.Show(Content("Campus", "Road closed at the north gate", 10));
    EXPECT_EQ(first.channel, BalloonChannel::kWindow);
    ASSERT_NE(presenter.Window(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(presenter.Window()));
    ASSERT_TRUE(test::SaveScreenshot(presenter.Window(), "display", "balloon"));
    // Remove destroys the window, and the next balloon is given an icon id different from the
    // first.
    presenter.Remove();
    EXPECT_EQ(presenter.Window(), nullptr);
    const auto second = presenter.Show(Content("Campus", "Reopened", 10));
    EXPECT_NE(second.icon_id, first.icon_id);
}

TEST(BalloonPresenterTest, RealTrayShowsTheIcon) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "no system tray on this display";
    }
    BalloonPresenter presenter;
    EXPECT_EQ(presenter.Show(Content("Campus", "Tray", 10)).channel, BalloonChannel::kTray);
}

TEST(BalloonRoutineTest, ShownForTheTimerThenRemoved) {
    test::TempDir dir;
    test::ScopedEnv log_env("VORNA_EVENTLOG", (dir / "events.log").string());
    const EventWriter events = EventWriter::ForClient();
    test::FakeClock clock;
    // The session gets kNewestVersionCode as well as the clock and event writer.
    DisplaySession session(clock, events, kNewestVersionCode);
    session.SetDisplayProcessMode();
    bool seen = false;
    bool gone_early = false;
    QTimer driver;
    // Every 20 ms the driver notes whether the balloon window is visible and moves the clock one
    // second. The test's bounds measure from 1,000,000 ms on the fake clock: passing 9 seconds
    // beyond that before the window is seen counts as gone early.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "balloonWindow" && widget->isVisible()) {
                seen = true;
            }
        }
        clock.Advance(milliseconds(1000));
        if (!seen && clock.Now() > milliseconds(1'000'000 + 9000)) {
            gone_early = true;
        }
    });
    driver.start(20);
    // AlertThread returns only after the balloon is removed, which needs the driver's clock steps
    // to pass the ten-second timer.
    EXPECT_EQ(AlertThread(session, test::BalloonText("Title", "Balloon body", 10)),
              AlertOutcome::kBalloonRemoved);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(gone_early);
    // At least the ten seconds of the timer went by on the clock.
    EXPECT_GE(clock.Now(), milliseconds(1'000'000 + 10'000));
    // No visible balloon window may remain once the routine has returned.
    for (auto* widget : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(widget->objectName() == "balloonWindow" && widget->isVisible());
    }
    // The event log must hold event 12, written for the balloon.
    EXPECT_NE(test::ReadFile(dir / "events.log").find("\t12\t"), std::string::npos);
}

}  // namespace
}  // namespace vorna::display
