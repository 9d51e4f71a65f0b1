// The desktop services reached over the session bus: the screen saver inhibit where
// there is no X display, and balloons as freedesktop notifications where there is no
// tray. A real dbus-daemon carries the calls to recording stand-ins of the services.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "client/agent/alert_parser.hpp"
#include "client/display/balloon.hpp"
#include "platform/screen_awake.hpp"
#include "tests/display/desktop_services.hpp"
#include "tests/display/display_fixture.hpp"
#include "tests/support/session_bus.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::display {
namespace {

class DesktopBusTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start"; }
    test::SessionBus bus_;
    test::ScopedEnv env_{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()};
};

TEST_F(DesktopBusTest, InhibitHeldWhileTheAlertIsUpAndReleasedAfter) {
    test::DesktopServices services(bus_.Address());
    ASSERT_TRUE(services.Ready());
    {
        auto awake = platform::KeepScreenAwakeByInhibit("VORNA", "Emergency alert on screen");
        ASSERT_NE(awake, nullptr);
        EXPECT_EQ(awake->Method(), "inhibit");
        EXPECT_EQ(services.Inhibits().size(), 1u);
        EXPECT_TRUE(services.UnInhibits().empty());
    }
    EXPECT_EQ(services.UnInhibits(), services.Inhibits());
}

TEST_F(DesktopBusTest, NoServiceOrNoBusMeansNoInhibit) {
    EXPECT_EQ(platform::KeepScreenAwakeByInhibit("VORNA", "x"), nullptr);
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_EQ(platform::KeepScreenAwakeByInhibit("VORNA", "x"), nullptr);
}

TEST_F(DesktopBusTest, BalloonBecomesANotificationWithoutATray) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "a tray takes the balloon here";
    }
    test::DesktopServices services(bus_.Address());
    ASSERT_TRUE(services.Ready());
    auto alert = client::ParseAlert(test::BalloonText(
        "Campus security", "Gate 4 closed: use gate 2 " + std::string(60, '.'), 15));
    ASSERT_TRUE(alert);
    BalloonPresenter presenter;
    const auto plan = presenter.Show(MakeBalloonContent(*alert));
    EXPECT_EQ(plan.channel, BalloonChannel::kNotification);
    EXPECT_EQ(presenter.Window(), nullptr);
    const auto notifies = services.Notifies();
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0].summary, "Campus security");
    EXPECT_EQ(notifies[0].body, "Gate 4 closed: use gate 2 " + std::string(38, '.'));
    EXPECT_EQ(notifies[0].timeout, 15'000);
    presenter.Remove();
    EXPECT_EQ(services.Closes().size(), 1u);

    // The body is markup to a notification server: the alert's own text stays text.
    auto marked = client::ParseAlert(test::BalloonText("Lab", "Use <b>exit 3</b> & wait", 15));
    ASSERT_TRUE(marked);
    BalloonPresenter second;
    second.Show(MakeBalloonContent(*marked));
    ASSERT_EQ(services.Notifies().size(), 2u);
    EXPECT_EQ(services.Notifies()[1].body, "Use &lt;b&gt;exit 3&lt;/b&gt; &amp; wait");
    second.Remove();
}

}  // namespace
}  // namespace vorna::display
