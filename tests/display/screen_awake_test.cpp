// Overlapping alert windows share one keep-awake per display: the first saves the
// screen saver and power settings, the last to go restores them, in either order and
// also when a holder dies without tidying up.
#include "platform/screen_awake.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "tests/display/display_fixture.hpp"
#include "tests/support/subprocess.hpp"

namespace vorna::platform {
namespace {

class SharedScreenAwakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto state = ReadX11ScreenSaverState(test::XDisplay());
        ASSERT_TRUE(state);
        state->timeout = 600;
        state->dpms_enabled = state->dpms_capable;
        ASSERT_TRUE(WriteX11ScreenSaverState(test::XDisplay(), *state));
        before_ = *ReadX11ScreenSaverState(test::XDisplay());
    }
    bool Awake() const {
        const auto now = ReadX11ScreenSaverState(test::XDisplay());
        return now && now->timeout == 0 && !now->dpms_enabled;
    }
    X11ScreenSaverState Now() const { return *ReadX11ScreenSaverState(test::XDisplay()); }

    // A holder in a process of its own, which is killed without any tidying up.
    test::Subprocess HolderToBeKilled() {
        auto holder = test::Subprocess::Fork([](int report) {
            auto awake = KeepX11ScreenAwake(test::XDisplay());
            const char* line = awake ? "held\n" : "not held\n";
            [[maybe_unused]] auto ignored = ::write(report, line, std::strlen(line));
            for (;;) {
                ::pause();
            }
            return 0;
        });
        EXPECT_EQ(holder.ReadLine(test::Channel::kReport, std::chrono::seconds(10)), "held");
        return holder;
    }
    static void Kill(test::Subprocess& holder) {
        holder.Signal(SIGKILL);
        holder.Wait();
    }

    X11ScreenSaverState before_;
};

TEST_F(SharedScreenAwakeTest, TheLastWindowToCloseRestoresInEitherOrder) {
    for (bool first_closes_first : {true, false}) {
        auto first = KeepX11ScreenAwake(test::XDisplay());
        auto second = KeepX11ScreenAwake(test::XDisplay());
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(Awake());
        (first_closes_first ? first : second).reset();
        EXPECT_TRUE(Awake()) << "one alert is still up";
        (first_closes_first ? second : first).reset();
        EXPECT_EQ(Now(), before_) << (first_closes_first ? "first, second" : "second, first");
    }
}

TEST_F(SharedScreenAwakeTest, AKilledWindowDoesNotLeaveTheScreenAwakeForGood) {
    // Killed while another holds: the other restores when it goes.
    auto killed = HolderToBeKilled();
    auto other = KeepX11ScreenAwake(test::XDisplay());
    Kill(killed);
    EXPECT_TRUE(Awake());
    other.reset();
    EXPECT_EQ(Now(), before_);

    // Killed as the last holder: the next alert's window finds the state saved before it
    // and gives that back, not the dead one's "off".
    auto last = HolderToBeKilled();
    Kill(last);
    auto next = KeepX11ScreenAwake(test::XDisplay());
    next.reset();
    EXPECT_EQ(Now(), before_);
}

}  // namespace
}  // namespace vorna::platform
