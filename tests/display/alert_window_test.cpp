// The alert window under a real X server: geometry, banners, countdown, dismissal,
// sound, screen saver, long texts and a picture of every level at both banner sizes.
#include "client/display/alert_dialog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSoundEffect>
#include <QTest>

#include "client/alert/alert_parser.hpp"
#include "client/display/alert_banner.hpp"
#include "client/display/alert_controls.hpp"
#include "client/display/alert_header.hpp"
#include "client/display/alert_routine.hpp"
#include "client/display/alert_text.hpp"
#include "client/display/banner_table.hpp"
#include "platform/screen_awake.hpp"
#include "tests/display/display_fixture.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/widget_screenshot.hpp"

namespace vorna::display {
namespace {

using std::chrono::milliseconds;

// Counts matches by restarting the search one character after each hit, so overlapping matches all
// count: CountOf("aaa", "aa") finds hits at 0 and 1 and returns 2. The mirror test uses it to
// demand exactly one event line with a given id.
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) {
        ++n;
    }
    return n;
}

// Copies the layout's rectangle field by field, so geometry from LayoutAlert can be compared with
// Qt widget geometry in EXPECT_EQ.
QRect ToQRect(const Rect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

// Finds the child whose object name is the one ObjectNameOf gives for the control and whose type
// is T. findChild yields null if either does not match, which the banner tests catch with
// ASSERT_TRUE. The length is passed explicitly because a string_view need not end in a zero byte.
template <typename T>
T* Control(QWidget* root, AlertControl control) {
    const std::string_view name = ObjectNameOf(control);
    return root->findChild<T*>(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

// Each test gets a fresh temporary directory, event log path, fake clock, stop flag and recording
// sound player. Windows opened through OpenWindow share the clock, the flag and the event writer,
// which is what lets one window's dismissal reach another.
class AlertWindowTest : public ::testing::Test {
  protected:
    // events_ is declared last, so it is built after log_env_ has pointed VORNA_EVENTLOG at this
    // test's log file, whatever order the initializer list suggests.
    AlertWindowTest() : events_(EventWriter::ForClient()) {}

    // A window for a broadcast text on the screen of the given width, opened.
    std::unique_ptr<AlertDialog> OpenWindow(const std::string& text, int screen_width = 1024,
                                            AlertSoundPlayer* sound = nullptr) {
        // Parsing must succeed. EXPECT is used rather than ASSERT because gtest's ASSERT macros
        // cannot be used in a helper that returns a value.
        auto alert = client::ParseAlert(text);
        EXPECT_TRUE(alert);
        // The screen is picked by its width; the tests below use a 1024-pixel and an 800-pixel
        // screen.
        QScreen* screen = test::ScreenOfWidth(screen_width);
        EXPECT_NE(screen, nullptr) << "no screen " << screen_width << " wide";
        AlertWindowServices services;
        services.clock = &clock_;
        services.stop_flag = &stop_flag_;
        services.events = &events_;
        // Tests that need to inspect a particular player pass it in; otherwise the fixture's
        // recording player receives the sound.
        services.sound = sound ? sound : &sound_;
        services.sound_folder = test::BuildDir() / "share" / "vorna" / "sounds";
        // The window calls this to keep the X screen awake; the screen saver test checks the
        // effect on the server's state.
        services.keep_awake = [] { return platform::KeepX11ScreenAwake(test::XDisplay()); };
        auto window = std::make_unique<AlertDialog>(*alert, std::move(services), screen);
        window->Open();
        // Waiting for the expose event means that later geometry checks and grabs see the mapped
        // window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Moves the clock and runs one pass of the window loop.
    void Step(AlertDialog& window, milliseconds by) {
        // The window reads only the fake clock, so time moves just by these steps and every timing
        // check is exact. Poll is one pass that reacts to the new time.
        clock_.Advance(by);
        window.Poll();
    }

    std::string Log() const {
        // A missing log file means nothing has been logged yet, so it reads as an empty string.
        return std::filesystem::exists(log_) ? test::ReadFile(log_) : std::string();
    }
    bool Logged(unsigned id) const {
        // The id is matched with a tab on each side, so asking for 14 does not hit 145 or a bare
        // 14 inside other text.
        return Log().find("\t" + std::to_string(id) + "\t") != std::string::npos;
    }

    test::TempDir dir_;
    // dir_ is declared first, so the directory exists before the log path and the environment
    // variable are built from it.
    std::filesystem::path log_ = dir_ / "events.log";
    test::ScopedEnv log_env_{"VORNA_EVENTLOG", log_.string()};
    test::FakeClock clock_;
    AlertStopFlag stop_flag_;
    test::RecordingSoundPlayer sound_;
    EventWriter events_;
};

TEST_F(AlertWindowTest, CoversTheScreenWithEveryPartInPlace) {
    for (int width : {1024, 800}) {
        SCOPED_TRACE(width);
        // BroadcastText takes the message, level, sound and timer in that order, as the other
        // tests' calls show. Level 911 picks the banner pair checked below.
        auto window = OpenWindow(test::BroadcastText("Evacuate now", 911, 5, 30), width);
        const QRect screen = test::ScreenOfWidth(width)->geometry();
        EXPECT_EQ(window->geometry(), screen);
        // frameGeometry equal to geometry means the window carries no frame decoration around the
        // screen-sized area.
        EXPECT_EQ(window->frameGeometry(), screen);
        const auto layout = LayoutAlert({0, 0, screen.width(), screen.height()});
        EXPECT_EQ(Control<AlertHeader>(window.get(), AlertControl::kHeader)->geometry(),
                  ToQRect(layout.header));
        // The header keeps the same fixed 413 by 93 size on both screens.
        EXPECT_EQ(Control<AlertHeader>(window.get(), AlertControl::kHeader)->size(),
                  QSize(413, 93));
        // Pixel (1,1) of the header's own rendering must be the header's background colour.
        EXPECT_EQ(Control<AlertHeader>(window.get(), AlertControl::kHeader)
                      ->grab()
                      .toImage()
                      .pixelColor(1, 1),
                  QColor(16, 32, 72));
        EXPECT_EQ(Control<QPlainTextEdit>(window.get(), AlertControl::kMessage)->geometry(),
                  ToQRect(layout.message));
        // The dismiss button is 80 by 25, centred horizontally and 60 pixels up from the bottom.
        // On the 1024 screen its x is 512 - 40 = 472; on the 800 screen it is 360.
        EXPECT_EQ(Control<QPushButton>(window.get(), AlertControl::kDismiss)->geometry(),
                  QRect(screen.width() / 2 - 40, screen.height() - 60, 80, 25));
        EXPECT_TRUE(Control<QPushButton>(window.get(), AlertControl::kDismiss)->isVisible());
        EXPECT_EQ(Control<QLabel>(window.get(), AlertControl::kCountdown)->geometry(),
                  ToQRect(layout.countdown));
        EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::black));
        const auto font = Control<QPlainTextEdit>(window.get(), AlertControl::kMessage)->font();
        EXPECT_EQ(font.pixelSize(), 20);
        EXPECT_TRUE(font.bold());

        // The 911 pair, large beyond 800 pixels, at mid-height on both edges.
        auto* left = Control<AlertBanner>(window.get(), AlertControl::kLeftBanner);
        auto* right = Control<AlertBanner>(window.get(), AlertControl::kRightBanner);
        ASSERT_TRUE(left && right);
        // Large banners need a screen wider than 800, so the 800-pixel screen itself gets the
        // small 191 by 31 size.
        const QSize size = width > 800 ? QSize(287, 47) : QSize(191, 31);
        EXPECT_EQ(left->geometry(), QRect(QPoint(0, screen.height() / 2), size));
        // The right banner sits flush with the right edge: 1024 - 287 = 737 on the large screen
        // and 800 - 191 = 609 on the small one.
        EXPECT_EQ(right->geometry(),
                  QRect(QPoint(screen.width() - size.width(), screen.height() / 2), size));
        EXPECT_EQ(left->Style().level, 911);
        EXPECT_EQ(right->Style().level, 911);
        EXPECT_EQ(left->Style().word, "911");
    }
}

TEST_F(AlertWindowTest, BannersFlashWhileTheWindowExists) {
    // Level 3 is used so the banner style can be told apart from the default; sound 7 is the
    // silent choice, as the sound test shows.
    auto window = OpenWindow(test::BroadcastText("Flash", 3, 7, 30));
    auto* left = Control<AlertBanner>(window.get(), AlertControl::kLeftBanner);
    auto* right = Control<AlertBanner>(window.get(), AlertControl::kRightBanner);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->Style().level, 3);
    // Each step adds to the clock, giving 100, 500, 999, 1000, 1500 and 2000 ms after opening. The
    // banners are lit in the first half of each second and hidden in the second half, switching
    // exactly at 500 and at 1000.
    const std::pair<milliseconds, bool> steps[] = {
        {milliseconds(100), true}, {milliseconds(400), false}, {milliseconds(499), false},
        {milliseconds(1), true},   {milliseconds(500), false}, {milliseconds(500), true},
    };
    for (const auto& [by, lit] : steps) {
        Step(*window, by);
        EXPECT_EQ(left->isVisible(), lit);
        EXPECT_EQ(right->isVisible(), lit);
    }
    // After reject the banners are hidden, and a later Poll half a second on must not light them
    // again.
    window->reject();
    EXPECT_FALSE(left->isVisible());
    Step(*window, milliseconds(500));
    EXPECT_FALSE(left->isVisible());
}

TEST_F(AlertWindowTest, TimerFiveCountsDownAndClosesItself) {
    // Level 1, sound 1 and a five-second timer, with the dismiss flag left at BroadcastText's
    // default.
    auto window = OpenWindow(test::BroadcastText("Countdown", 1, 1, 5));
    auto* label = Control<QLabel>(window.get(), AlertControl::kCountdown);
    std::vector<QString> seen;
    // The loop takes at most 60 steps of 100 ms, six seconds in all, and stops as soon as the
    // window ends. A label text is recorded only when it differs from the last one, so each
    // second's text appears once.
    for (int i = 0; i < 60 && window->End() == AlertEnd::kOpen; ++i) {
        Step(*window, milliseconds(100));
        if (seen.empty() || seen.back() != label->text()) {
            seen.push_back(label->text());
        }
    }
    // Five texts run from 5 down to 1 and no zero is ever shown: the window closes as the fifth
    // second runs out.
    EXPECT_EQ(seen, (std::vector<QString>{"AutoDismiss in 5 seconds.", "AutoDismiss in 4 seconds.",
                                          "AutoDismiss in 3 seconds.", "AutoDismiss in 2 seconds.",
                                          "AutoDismiss in 1 seconds."}));
    EXPECT_EQ(window->End(), AlertEnd::kAutoDismissed);
    EXPECT_FALSE(window->isVisible());
    // An automatic close sets the shared stop flag and logs event 15. It does not log 14, which is
    // the event the user-dismissal tests expect.
    EXPECT_TRUE(stop_flag_.IsSet());
    EXPECT_TRUE(Logged(15)) << Log();
    EXPECT_FALSE(Logged(14));
}

TEST_F(AlertWindowTest, NoDismissalNoButtonNoCountdownTwoMinutes) {
    // A 300-second timer with dismissal turned off: the window ignores that timer, shows no
    // countdown text and closes itself after two minutes instead.
    auto window = OpenWindow(test::BroadcastText("Stay inside", 5, 5, 300, false));
    auto* label = Control<QLabel>(window.get(), AlertControl::kCountdown);
    EXPECT_FALSE(Control<QPushButton>(window.get(), AlertControl::kDismiss)->isVisible());
    Step(*window, milliseconds(1));
    EXPECT_EQ(label->text(), "");
    // 1 + 119,998 = 119,999 ms is one millisecond short of two minutes, so the window must still
    // be open.
    Step(*window, milliseconds(119'998));
    EXPECT_EQ(window->End(), AlertEnd::kOpen);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(label->text(), "");
    // At exactly 120,000 ms the window closes as auto-dismissed and logs event 15.
    Step(*window, milliseconds(1));
    EXPECT_EQ(window->End(), AlertEnd::kAutoDismissed);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Logged(15));
}

TEST_F(AlertWindowTest, EscapeAndCloseDismissEvenWithoutTheButton) {
    // Both ways of closing are tried in turn. The log file is removed first so each pass checks
    // only its own events.
    for (bool by_close : {false, true}) {
        SCOPED_TRACE(by_close);
        std::filesystem::remove(log_);
        auto window = OpenWindow(test::BroadcastText("No button", 4, 4, 300, false));
        if (by_close) {
            // close() and Escape each end the window as a user dismissal, even though the dismiss
            // button is hidden.
            window->close();
        } else {
            QTest::keyClick(window.get(), Qt::Key_Escape);
        }
        // Either path counts as dismissed by the user: event 14 is logged and event 15 is not.
        EXPECT_EQ(window->End(), AlertEnd::kDismissedByUser);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(stop_flag_.IsSet());
        EXPECT_TRUE(Logged(14)) << Log();
        EXPECT_FALSE(Logged(15));
    }
}

TEST_F(AlertWindowTest, DismissButtonAndEnterDismiss) {
    // The button is clicked in one pass and Return is pressed in the other; both must end the
    // window as dismissed by the user.
    for (bool by_enter : {false, true}) {
        SCOPED_TRACE(by_enter);
        auto window = OpenWindow(test::BroadcastText("Button", 2, 2, 300));
        if (by_enter) {
            QTest::keyClick(window.get(), Qt::Key_Return);
        } else {
            QTest::mouseClick(Control<QPushButton>(window.get(), AlertControl::kDismiss),
                              Qt::LeftButton);
        }
        EXPECT_EQ(window->End(), AlertEnd::kDismissedByUser);
        EXPECT_TRUE(Logged(14));
    }
}

TEST_F(AlertWindowTest, OneDismissalEndsEveryWindowOfTheProcess) {
    auto first = OpenWindow(test::BroadcastText("First", 1, 7, 300));
    auto second = OpenWindow(test::BroadcastText("Second", 2, 7, 300));
    // Both windows share the fixture's stop flag. Escape on the second window sets it, and the
    // first notices on its next Poll, ending as stopped rather than as dismissed by the user.
    QTest::keyClick(second.get(), Qt::Key_Escape);
    Step(*first, milliseconds(50));
    EXPECT_EQ(first->End(), AlertEnd::kStopped);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(AlertWindowTest, SoundOfTheTableLoopsUntilTheWindowCloses) {
    struct Case {
        int sound;
        SoundChoice::Source source;
        const char* file;
    };
    // Sounds 0, 3 and 5 pick files from the sound folder by name; 7 picks silence with an empty
    // file name.
    const Case cases[] = {
        {0, SoundChoice::Source::kFile, "IDR_ALERT_TEST.wav"},
        {3, SoundChoice::Source::kFile, "IDR_ALERT_YELLOW.wav"},
        {5, SoundChoice::Source::kFile, "IDR_ALERT_RED.wav"},
        {7, SoundChoice::Source::kSilent, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound);
        // A fresh recording player for each case makes its Play and stop counts start from zero.
        test::RecordingSoundPlayer sound;
        auto window = OpenWindow(test::BroadcastText("Sound", 911, c.sound, 2), 1024, &sound);
        // Exactly one Play call happens when the window opens, and the player reports playing only
        // when the source is a file.
        ASSERT_EQ(sound.played.size(), 1u);
        EXPECT_EQ(sound.played[0].source, c.source);
        EXPECT_EQ(sound.played[0].file.filename().string(), c.file);
        EXPECT_EQ(sound.playing, c.source != SoundChoice::Source::kSilent);
        // Two seconds reach the timer's end: the window closes and the player is stopped at least
        // once, even for the silent choice.
        Step(*window, milliseconds(2000));
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(sound.playing);
        EXPECT_GE(sound.stops, 1);
    }
}

TEST_F(AlertWindowTest, RealPlayerFallsBackAndStopsWithTheWindow) {
    // An empty sound folder: the built-in sound compiled into the program plays.
    QtAlertSoundPlayer player;
    // ChooseSound is given the empty temporary directory as its sound folder, so no file is found
    // for sound 5 and the built-in sound is chosen.
    player.Play(ChooseSound(5, dir_.Path()));
    EXPECT_EQ(player.Current().source, SoundChoice::Source::kBuiltIn);
    ASSERT_NE(player.Effect(), nullptr);
    // The built-in sound is loaded from kBuiltInSoundUrl and set to loop without end.
    EXPECT_EQ(player.Effect()->source().toString(), kBuiltInSoundUrl);
    EXPECT_EQ(player.Effect()->loopCount(), QSoundEffect::Infinite);
    // QSoundEffect loads asynchronously, so the test waits until the effect leaves the Loading
    // state and then requires Ready.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return player.Effect()->status() != QSoundEffect::Loading; }));
    EXPECT_EQ(player.Effect()->status(), QSoundEffect::Ready);

    // A file that is there but cannot be decoded gives way to the built-in sound too.
    test::WriteFile(dir_ / "broken.wav", std::string("RIFF\x10\0\0\0WAVEjunkjunk", 20));
    player.Play({SoundChoice::Source::kFile, dir_ / "broken.wav"});
    // The fall-back happens once decoding fails, which may be after Play returns, so the test
    // waits for the source to change.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return player.Current().source == SoundChoice::Source::kBuiltIn; }));

    // In a window: the loop ends when the window does.
    QtAlertSoundPlayer window_player;
    // This window uses the build directory's sound folder, where the sound-5 file is found. Its
    // one-second timer closes it after a single step.
    auto window = OpenWindow(test::BroadcastText("Real sound", 5, 5, 1), 1024, &window_player);
    EXPECT_EQ(window_player.Current().source, SoundChoice::Source::kFile);
    ASSERT_NE(window_player.Effect(), nullptr);
    EXPECT_EQ(window_player.Effect()->loopCount(), QSoundEffect::Infinite);
    Step(*window, milliseconds(1000));
    EXPECT_FALSE(window->isVisible());
    // When the window closes, the player drops its effect and its current choice becomes silent.
    EXPECT_EQ(window_player.Effect(), nullptr);
    EXPECT_EQ(window_player.Current().source, SoundChoice::Source::kSilent);
}

TEST_F(AlertWindowTest, ScreenSaverStateIsTheSameBeforeAndAfter) {
    // Known, non-default screen saver values are written first, so the restore check cannot pass
    // by chance.
    auto before = platform::ReadX11ScreenSaverState(test::XDisplay());
    ASSERT_TRUE(before);
    before->timeout = 600;
    before->interval = 300;
    before->prefer_blanking = 1;
    before->allow_exposures = 0;
    ASSERT_TRUE(platform::WriteX11ScreenSaverState(test::XDisplay(), *before));
    // The state is read back after writing, so before holds what the server actually stores.
    before = platform::ReadX11ScreenSaverState(test::XDisplay());
    ASSERT_EQ(before->timeout, 600);

    auto window = OpenWindow(test::BroadcastText("Awake", 5, 7, 3));
    const auto during = platform::ReadX11ScreenSaverState(test::XDisplay());
    ASSERT_TRUE(during);
    // While the window is open, the screen saver timeout is 0 and DPMS is off.
    EXPECT_EQ(during->timeout, 0);
    EXPECT_FALSE(during->dpms_enabled);
    // Four one-second steps pass the three-second timer and close the window; every field read
    // afterwards must equal the state from before.
    for (int i = 0; i < 4; ++i) {
        Step(*window, milliseconds(1000));
    }
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(platform::ReadX11ScreenSaverState(test::XDisplay()), before);
}

TEST_F(AlertWindowTest, LongTextIsShownWholeAndScrolls) {
    // 1,023 characters with line breaks, quotes and letters outside ASCII.
    std::string message;
    const std::string line = "Line \"quoted\" 'single' Grüße à Zürich – évacuez ß ";
    // Numbered lines are added until the text passes 1,100 bytes. Each line ends in CR LF and
    // holds multibyte UTF-8 characters.
    for (int n = 1; message.size() < 1100; ++n) {
        message += std::to_string(n) + ": " + line + "\r\n";
    }
    // Cut on a whole character just below 1,023 bytes, then pad to exactly 1,023.
    message = message.substr(0, 1000);
    // Removing single bytes from the end until the text is valid UTF-8 drops any partial character
    // that substr left behind.
    while (!IsValidUtf8(message)) {
        message.pop_back();
    }
    // The ASCII padding also gives the text a known ending, zzz, that proves the whole text
    // reached the editor.
    message += std::string(1023 - message.size(), 'z');
    ASSERT_EQ(message.size(), 1023u);

    auto window = OpenWindow(test::BroadcastText(message, 5, 7, 60));
    auto* edit = Control<QPlainTextEdit>(window.get(), AlertControl::kMessage);
    QString expected = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    // The editor shows CR LF line ends as single line breaks, so the expected text is converted
    // the same way before comparing.
    expected.replace("\r\n", "\n");
    EXPECT_EQ(edit->toPlainText(), expected);
    EXPECT_TRUE(edit->isReadOnly());
    // A positive scroll-bar maximum shows that the text is taller than the editor and has to be
    // scrolled.
    EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
    ASSERT_TRUE(test::SaveScreenshot(window.get(), "display", "alert_long_text"));
    // Scrolling to the end changes only the view; the screenshot taken afterwards shows the tail
    // of the text.
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    EXPECT_TRUE(edit->toPlainText().endsWith("zzz"));
    ASSERT_TRUE(test::SaveScreenshot(window.get(), "display", "alert_long_text_scrolled"));
}

TEST_F(AlertWindowTest, AMessageCutInsideACharacterStillReadsInItsScript) {
    // The 1,023-byte width falls inside a character: the whole rest of the text must
    // still read as Greek, Chinese or emoji, not as Latin-1 garbage.
    struct Case {
        const char* name;
        std::string unit;  // repeated past the width
    };
    const Case cases[] = {
        {"greek", "Εκκενώστε το κτίριο αμέσως. "},  // 2-byte characters
        {"cjk", "立即撤离大楼。请走楼梯。"},        // 3-byte characters
        {"emoji", "🚨🔥 "},                           // 4-byte characters
    };
    for (const auto& c : cases) {
        std::string message;
        // Each unit is repeated until the text passes 1,100 bytes, well beyond the 1,023-byte
        // width.
        while (message.size() < 1100) {
            message += c.unit;
        }
        // Shift by one byte until the cut at 1,023 falls inside a character.
        while ((static_cast<unsigned char>(message[1023]) & 0xC0) != 0x80) {
            message.insert(0, "!");
        }
        auto window = OpenWindow(test::BroadcastText(message, 3, 7, 60));
        const QString shown =
            Control<QPlainTextEdit>(window.get(), AlertControl::kMessage)->toPlainText();
        // No replacement character means the split character was dropped rather than shown as
        // garbage.
        EXPECT_FALSE(shown.contains(QChar(QChar::ReplacementCharacter))) << c.name;
        const QString unit = QString::fromUtf8(c.unit);
        // The first four characters of the unit must appear, decoded in their own script.
        EXPECT_TRUE(shown.contains(unit.left(4))) << c.name;
        // A UTF-8 character has at most four bytes, so dropping a partial one loses at most three.
        // That keeps the shown text between 1,020 and 1,023 bytes.
        EXPECT_LE(shown.toUtf8().size(), 1023) << c.name;
        EXPECT_GE(shown.toUtf8().size(), 1020) << c.name;
        ASSERT_TRUE(
            test::SaveScreenshot(window.get(), "display", std::string("alert_cut_") + c.name));
    }
}

TEST_F(AlertWindowTest, NulAndStrayBytesShowAsReplacementCharacters) {
    using namespace std::string_literals;
    // The s suffix makes a std::string that keeps the embedded zero byte. The lone \xe4 bytes are
    // not valid UTF-8 on their own, while the ä in Gebäude is a proper two-byte character.
    auto window = OpenWindow(test::BroadcastText("Leave\0now \xe4 Gebäude r\xe4umen"s, 5, 7, 60));
    // The zero byte and each stray byte each become one U+FFFD, and all the valid text around them
    // is kept.
    EXPECT_EQ(Control<QPlainTextEdit>(window.get(), AlertControl::kMessage)->toPlainText(),
              QString::fromUtf8("Leave\xef\xbf\xbdnow \xef\xbf\xbd Gebäude r\xef\xbf\xbdumen"));
}

TEST_F(AlertWindowTest, AMirrorOnAnotherMonitorDismissesThePrimaryAndClosesWithIt) {
    const auto text = test::BroadcastText("Shelter in place", 5, 5, 30);
    auto primary = OpenWindow(text, 1024);
    auto alert = client::ParseAlert(text);
    // The mirror gets the clock, the flag and the events but no sound service. That is why sound_
    // records only the primary's single Play call.
    AlertWindowServices services;
    services.clock = &clock_;
    services.stop_flag = &stop_flag_;
    services.events = &events_;
    AlertDialog mirror(*alert, std::move(services), test::ScreenOfWidth(800));
    // MirrorOf ties this window to the primary before Open, so opening the mirror starts no second
    // sound.
    mirror.MirrorOf(primary.get());
    mirror.Open();
    EXPECT_EQ(sound_.played.size(), 1u) << "one sound, from the primary";
    // Rejecting the mirror ends the primary as a user dismissal. The mirror itself becomes stopped
    // on its own next Poll, and only one event 14 is logged between them.
    mirror.reject();  // Escape on the second monitor
    EXPECT_EQ(primary->End(), AlertEnd::kDismissedByUser);
    mirror.Poll();
    EXPECT_EQ(mirror.End(), AlertEnd::kStopped);
    EXPECT_EQ(CountOf(Log(), "\t14\t"), 1u) << Log();

    // The countdown's end comes from the primary alone: one event 15.
    stop_flag_.Clear();
    auto timed = OpenWindow(test::BroadcastText("Drill", 5, 5, 2), 1024);
    AlertWindowServices quiet;
    quiet.clock = &clock_;
    quiet.stop_flag = &stop_flag_;
    quiet.events = &events_;
    AlertDialog timed_mirror(*client::ParseAlert(test::BroadcastText("Drill", 5, 5, 2)),
                             std::move(quiet), test::ScreenOfWidth(800));
    timed_mirror.MirrorOf(timed.get());
    timed_mirror.Open();
    // The clock goes 3,000 ms, past the two-second timer, yet the mirror polled first stays open:
    // it does not act on its own timer.
    clock_.Advance(milliseconds(3000));
    timed_mirror.Poll();
    EXPECT_EQ(timed_mirror.End(), AlertEnd::kOpen) << "the mirror waits for the primary";
    // The primary's Poll auto-dismisses it, and the mirror's following Poll turns that into
    // kStopped.
    timed->Poll();
    timed_mirror.Poll();
    EXPECT_EQ(timed->End(), AlertEnd::kAutoDismissed);
    EXPECT_EQ(timed_mirror.End(), AlertEnd::kStopped);
    EXPECT_EQ(CountOf(Log(), "\t15\t"), 1u) << Log();
}

// Pixels of `image` within a few steps of `colour` in every channel.
int PixelsNear(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The tolerance is 8 either way in each channel. Against (255, 0, 12), a pixel of
            // (250, 4, 5) counts and one of (240, 0, 12) does not.
            if (std::abs(pixel.red() - colour.red()) <= 8 &&
                std::abs(pixel.green() - colour.green()) <= 8 &&
                std::abs(pixel.blue() - colour.blue()) <= 8) {
                ++count;
            }
        }
    }
    return count;
}

// What a user sees for each level: the pair of banners with its word drawn in its colour
// (level 10's word is black, outlined in it), both sizes, and a picture of each.
TEST_F(AlertWindowTest, EveryLevelShowsItsWordInItsColourAtBothSizes) {
    struct Case {
        int level;
        std::string_view word;
        QColor colour;
    };
    // Levels 911 and 999 use their own number as the word. The unknown level 42 must match level 5
    // in both word and colour.
    const Case cases[] = {
        {0, "TEST", {255, 255, 255}},
        {1, "ALERT", {0, 0, 255}},
        {2, "ALERT", {30, 255, 0}},
        {3, "ALERT", {234, 255, 0}},
        {4, "ALERT", {255, 162, 0}},
        {5, "ALERT", {255, 0, 0}},
        {6, "ALERT", {255, 105, 180}},
        {7, "ALERT", {103, 103, 103}},
        {8, "ALERT", {255, 255, 255}},
        {9, "ALERT", {192, 192, 192}},
        {10, "ALERT", {152, 152, 113}},
        {911, "911", {255, 0, 12}},
        {999, "999", {255, 0, 12}},
        // A level the window does not know looks like level 5.
        {42, "ALERT", {255, 0, 0}},
    };
    for (int width : {1024, 800}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.level);
            auto window =
                OpenWindow(test::BroadcastText("Level " + std::to_string(c.level) +
                                                   ": leave the building by the nearest exit and "
                                                   "gather at the assembly point.",
                                               c.level, 7, 90),
                           width);
            // One millisecond after opening falls in the lit first half-second of the flash cycle,
            // so both banners are visible.
            Step(*window, milliseconds(1));
            int shown = 0;
            // The banner is no QObject of its own kind: found by its C++ type.
            for (auto* child : window->findChildren<QWidget*>()) {
                auto* banner = dynamic_cast<AlertBanner*>(child);
                // Hidden banners are skipped; exactly two visible ones must be found at each
                // width.
                if (banner == nullptr || !banner->isVisible()) {
                    continue;
                }
                ++shown;
                EXPECT_EQ(banner->Style().word, c.word);
                const QImage image = banner->grab().toImage();
                // More than 20 pixels near the level's colour show that the word is drawn in it.
                EXPECT_GT(PixelsNear(image, c.colour), 20) << width;
                // The word stands on black.
                EXPECT_GT(PixelsNear(image, Qt::black), image.width() * image.height() / 3);
            }
            EXPECT_EQ(shown, 2) << width;
            // Names such as alert_level_911_800 keep one picture for each level and screen width.
            const auto name =
                "alert_level_" + std::to_string(c.level) + "_" + std::to_string(width);
            ASSERT_TRUE(test::SaveScreenshot(window.get(), "display", name));
        }
    }
}

TEST_F(AlertWindowTest, AnExerciseSaysSoInTheWindowAndTheBannersAtBothSizes) {
    for (int width : {1024, 800}) {
        SCOPED_TRACE(width);
        // Level 5, sound 7 and a 90-second timer, long enough that nothing closes during the
        // checks.
        std::string text = test::BroadcastText(
            "Fire drill: leave the building by the nearest "
            "exit and gather at the assembly point.",
            5, 7, 90);
        const std::string close = "</VORNA Broadcast>";
        // The exercise element is inserted just before the closing broadcast tag, so it becomes
        // part of the parsed broadcast.
        text.insert(text.find(close), "<AlertExercise>1</AlertExercise>\n");
        auto window = OpenWindow(text, width);
        Step(*window, milliseconds(1));
        auto* banner = Control<AlertBanner>(window.get(), AlertControl::kLeftBanner);
        ASSERT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->Style().level, 5);
        // The exercise keeps the level's banner style, level 5, but the banner word becomes
        // EXERCISE.
        EXPECT_EQ(banner->Style().word, "EXERCISE");
        for (const char* name : {"exerciseMarkLeft", "exerciseMarkRight"}) {
            auto* mark = window->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(mark, nullptr) << name;
            EXPECT_TRUE(mark->isVisible()) << name;
            EXPECT_EQ(mark->text(), "EXERCISE");
            // Whole word inside its strip, clear of the header.
            EXPECT_LE(QFontMetrics(mark->font()).horizontalAdvance(mark->text()), mark->width());
            EXPECT_FALSE(mark->geometry().intersects(
                Control<QWidget>(window.get(), AlertControl::kHeader)->geometry()));
        }
        ASSERT_TRUE(test::SaveScreenshot(window.get(), "display",
                                         "alert_exercise_" + std::to_string(width)));
    }
    // A real alert carries no mark.
    auto real = OpenWindow(test::BroadcastText("Real", 5, 7, 90));
    // Without the exercise element, no mark label is created at all; it is not merely hidden.
    EXPECT_EQ(real->findChild<QLabel*>(QStringLiteral("exerciseMarkLeft")), nullptr);
}

TEST_F(AlertWindowTest, AlertThreadShowsLogsAndReturnsWhenTheCountdownEnds) {
    // The session runs in display-process mode with the fixture's clock and event writer, so the
    // log and time checks apply to it.
    DisplaySession session(clock_, events_);
    session.SetDisplayProcessMode();
    // Moves time on once the window is up, as the countdown's one-second steps would.
    QTimer driver;
    // Each 10 ms tick moves the fake clock 500 ms. The ticks fire only while AlertThread processes
    // Qt events, and they make the three-second timer run out.
    QObject::connect(&driver, &QTimer::timeout, [&] { clock_.Advance(milliseconds(500)); });
    driver.start(10);
    const auto outcome = AlertThread(session, test::BroadcastText("Routine", 5, 7, 3));
    // The thread returns kWindowClosed after the window ends, having logged event 12, event 15 and
    // the message text.
    EXPECT_EQ(outcome, AlertOutcome::kWindowClosed);
    EXPECT_TRUE(Logged(12));
    EXPECT_TRUE(Logged(15));
    EXPECT_NE(Log().find("Routine"), std::string::npos);
}

TEST_F(AlertWindowTest, TestsClearsAndNonAlertsShowNothing) {
    DisplaySession session(clock_, events_);
    session.SetDisplayProcessMode();
    // A plain VORNA message is not an alert: nothing is shown and nothing is logged.
    EXPECT_EQ(AlertThread(session, "<VORNA>AUTH 1</VORNA>"), AlertOutcome::kNotAnAlert);
    EXPECT_EQ(Log(), "");
    // A VORNA TEST message is a silent test that logs event 13 without opening a window.
    EXPECT_EQ(AlertThread(session, "<VORNA TEST><MessageID>1</MessageID></VORNA TEST>"),
              AlertOutcome::kSilentTest);
    EXPECT_TRUE(Logged(13));
    // A timer of 0 through RemoteAlertThread clears the alert, logs event 16 and sets a stop flag,
    // either the fixture's or the session's own.
    EXPECT_EQ(RemoteAlertThread(session, test::BroadcastText("Clear", 5, 5, 0)),
              AlertOutcome::kCleared);
    EXPECT_TRUE(Logged(16));
    EXPECT_TRUE(stop_flag_.IsSet() || session.StopFlag().IsSet());
}

}  // namespace
}  // namespace vorna::display
