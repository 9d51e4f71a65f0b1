// Logic of the display process without windows: tables, countdown, layout, balloon
// content, texts, sounds.
#include <gtest/gtest.h>

#include <fstream>

#include "client/display/alert_layout.hpp"
#include "client/display/alert_text.hpp"
#include "client/display/balloon_content.hpp"
#include "client/display/banner_table.hpp"
#include "client/display/countdown.hpp"
#include "client/display/sound_table.hpp"
#include "client/display/sounds/wav_synth.hpp"
#include "protocol/legacy_ids.hpp"
#include "tests/support/test_support.hpp"

namespace vorna::display {
namespace {

using std::chrono::milliseconds;

// What each level shows is checked in the window; here only the fallback.
TEST(BannerTableTest, LevelsOutsideTheTableLookLikeLevelFive) {
    // Level 5's style is the reference that every level outside the table must match field by
    // field.
    const BannerStyle five = BannerForLevel(5);
    // These levels are not in the table, so each one falls back to level 5. Note that 912 falls
    // back even though 911 is in the table.
    for (int level : {11, -1, 912, 42, 1000}) {
        SCOPED_TRACE(level);
        const BannerStyle style = BannerForLevel(level);
        EXPECT_EQ(style.level, 5);
        EXPECT_EQ(style.word, five.word);
        EXPECT_EQ(style.colour, five.colour);
        EXPECT_EQ(style.outlined, five.outlined);
    }
    // Levels inside the table keep their own number, including 911 and 999 beyond the run 0 to 10.
    for (int level : {0, 1, 6, 10, 911, 999}) {
        EXPECT_EQ(BannerForLevel(level).level, level);
    }
}

TEST(BannerTableTest, SizeAndPlaceFollowTheScreensRightEdge) {
    struct Case {
        Rect screen;
        Rect left;
        Rect right;
    };
    // Banners are 287x47 on screens wider than 800 and 191x31 otherwise, which is why 801 gets the
    // large size. y is half the screen height (768 / 2 = 384), and the right banner's x is the
    // width minus its size: 1024 - 287 = 737, 801 - 287 = 514.
    const Case cases[] = {
        {{0, 0, 1024, 768}, {0, 384, 287, 47}, {737, 384, 287, 47}},
        {{0, 0, 800, 600}, {0, 300, 191, 31}, {609, 300, 191, 31}},
        {{0, 0, 801, 600}, {0, 300, 287, 47}, {514, 300, 287, 47}},
        {{0, 0, 640, 480}, {0, 240, 191, 31}, {449, 240, 191, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.width);
        const auto placement = PlaceBanners(c.screen);
        EXPECT_EQ(placement.left, c.left);
        EXPECT_EQ(placement.right, c.right);
    }
}

// The period is 1000 ms, lit for the first 500. 119'500 mod 1000 = 500, so the banner is dark at
// that point.
TEST(BannerTableTest, FlashesHalfASecondOnHalfASecondOff) {
    EXPECT_TRUE(BannerLit(milliseconds(0)));
    EXPECT_TRUE(BannerLit(milliseconds(499)));
    EXPECT_FALSE(BannerLit(milliseconds(500)));
    EXPECT_FALSE(BannerLit(milliseconds(999)));
    EXPECT_TRUE(BannerLit(milliseconds(1000)));
    EXPECT_FALSE(BannerLit(milliseconds(119'500)));
}

TEST(AlertLayoutTest, PartsSitWhereTheWindowPutsThem) {
    const auto layout = LayoutAlert({0, 0, 1024, 768});
    EXPECT_EQ(layout.window, (Rect{0, 0, 1024, 768}));
    // The 413-wide column is centred with the half pixel going right: (1024 - 413) / 2 = 305.5
    // gives 306, and (800 - 413) / 2 = 193.5 gives 194.
    EXPECT_EQ(layout.header, (Rect{306, 0, 413, 93}));
    EXPECT_EQ(layout.message, (Rect{306, 93, 413, 608}));
    EXPECT_EQ(layout.frame, (Rect{306, 93, 413, 768}));
    // The dismiss button is centred and sits 60 above the bottom: 512 - 40 = 472 and 768 - 60 =
    // 708, while on the small screen 400 - 40 = 360 and 600 - 60 = 540.
    EXPECT_EQ(layout.dismiss, (Rect{472, 708, 80, 25}));
    EXPECT_EQ(layout.countdown, (Rect{425, 748, 150, 20}));
    const auto small = LayoutAlert({0, 0, 800, 600});
    EXPECT_EQ(small.header, (Rect{194, 0, 413, 93}));
    EXPECT_EQ(small.message, (Rect{194, 93, 413, 440}));
    EXPECT_EQ(small.dismiss, (Rect{360, 540, 80, 25}));
}

// Steps a countdown every 100 ms and records the texts it shows.
std::vector<std::string> RunCountdown(int timer, bool dismiss, milliseconds* closed_after) {
    // Polling starts at 50 s, not zero, so the countdown is checked against its own start rather
    // than against the epoch. closed_after is measured from that start and is -1 if nothing
    // expired within 400 s.
    const milliseconds start(50'000);
    AutoDismissCountdown countdown(timer, dismiss, start);
    std::vector<std::string> texts;
    for (milliseconds t(0); t <= milliseconds(400'000); t += milliseconds(100)) {
        const auto step = countdown.Poll(start + t);
        // A step may carry text that is empty, which counts as a text and is recorded.
        if (step.text) {
            texts.push_back(*step.text);
        }
        if (step.expired) {
            *closed_after = t;
            return texts;
        }
    }
    *closed_after = milliseconds(-1);
    return texts;
}

TEST(CountdownTest, TimerFiveCountsFiveToOneThenCloses) {
    milliseconds closed(0);
    // A timer of 5 shows one text per second, from 5 down to 1, and expires at exactly 5000 ms.
    const auto texts = RunCountdown(5, true, &closed);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"AutoDismiss in 5 seconds.", "AutoDismiss in 4 seconds.",
                                        "AutoDismiss in 3 seconds.", "AutoDismiss in 2 seconds.",
                                        "AutoDismiss in 1 seconds."}));
    EXPECT_EQ(closed, milliseconds(5000));
}

TEST(CountdownTest, NoDismissalMeansNoTextAndTwoMinutesWhateverTheTimer) {
    // Without dismissal even a timer of 300 s, or a negative one, closes at 120 s. The texts shown
    // along the way are empty strings.
    for (int timer : {300, 5, -7}) {
        SCOPED_TRACE(timer);
        milliseconds closed(0);
        const auto texts = RunCountdown(timer, false, &closed);
        ASSERT_FALSE(texts.empty());
        for (const auto& text : texts) {
            EXPECT_EQ(text, "");
        }
        EXPECT_EQ(closed, milliseconds(120'000));
    }
}

TEST(CountdownTest, NegativeTimerIsTwoMinutesAndHugeTimerDoesNotWrap) {
    EXPECT_EQ(TimeOnScreen(-1, true), milliseconds(120'000));
    EXPECT_EQ(TimeOnScreen(-500, true), milliseconds(120'000));
    // 2'147'483'647 s times 1000 needs 64 bits: 2'147'483'647'000 ms.
    EXPECT_EQ(TimeOnScreen(2'147'483'647, true), milliseconds(2'147'483'647'000LL));
    AutoDismissCountdown huge(2'147'483'647, true, milliseconds(0));
    const auto step = huge.Poll(milliseconds(1));
    ASSERT_TRUE(step.text);
    EXPECT_EQ(*step.text, "AutoDismiss in 2147483647 seconds.");
    EXPECT_FALSE(step.expired);
}

TEST(CountdownTest, TextChangesAtMostOncePerSecondAndNotBeforeTimeMoves) {
    AutoDismissCountdown countdown(3, true, milliseconds(0));
    // Nothing is shown at the start time itself. The first text comes 1 ms later, and the next
    // change only comes after 1000 ms have fully passed (1001).
    EXPECT_FALSE(countdown.Poll(milliseconds(0)).text);
    EXPECT_TRUE(countdown.Poll(milliseconds(1)).text);
    EXPECT_FALSE(countdown.Poll(milliseconds(500)).text);
    EXPECT_FALSE(countdown.Poll(milliseconds(1000)).text);
    EXPECT_EQ(countdown.Poll(milliseconds(1001)).text, "AutoDismiss in 2 seconds.");
    // A clock that jumps past the end closes the window at once.
    const auto step = countdown.Poll(milliseconds(90'000));
    EXPECT_TRUE(step.expired);
}

TEST(SoundTableTest, NamesForZeroToFiveAndSilenceOtherwise) {
    const char* names[] = {"IDR_ALERT_TEST",   "IDR_ALERT_BLUE",   "IDR_ALERT_GREEN",
                           "IDR_ALERT_YELLOW", "IDR_ALERT_ORANGE", "IDR_ALERT_RED"};
    for (int sound = 0; sound < 6; ++sound) {
        // The sound numbers 0 to 5 map to the six resource names in this order.
        EXPECT_EQ(legacy::AlertSoundName(sound), names[sound]);
    }
    for (int sound : {-1, 6, 7, 911}) {
        // Numbers outside 0 to 5 have no name.
        EXPECT_FALSE(legacy::AlertSoundName(sound)) << sound;
    }
}

TEST(SoundTableTest, FileWhenPlayableBuiltInWhenMissingNothingForSeven) {
    test::TempDir dir;
    const auto folder = dir.Path();
    // Only the red file is a valid WAV, so only sound 5 is read from a file. Blue exists but is
    // not a WAV, and green is missing, and both fall back to the built-in sound.
    const auto wav = EncodeWav(SynthesizeTone(AlertTone::kRed), kSynthSampleRate);
    std::ofstream(folder / "IDR_ALERT_RED.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    test::WriteFile(folder / "IDR_ALERT_BLUE.wav", "not a sound at all");

    EXPECT_EQ(ChooseSound(5, folder),
              (SoundChoice{SoundChoice::Source::kFile, folder / "IDR_ALERT_RED.wav"}));
    EXPECT_EQ(ChooseSound(1, folder).source, SoundChoice::Source::kBuiltIn);  // not a WAV
    EXPECT_EQ(ChooseSound(2, folder).source, SoundChoice::Source::kBuiltIn);  // missing
    EXPECT_EQ(ChooseSound(0, "/nonexistent").source, SoundChoice::Source::kBuiltIn);
    // 7 and -1 are silent rather than built-in, because they have no sound name at all.
    EXPECT_EQ(ChooseSound(7, folder).source, SoundChoice::Source::kSilent);
    EXPECT_EQ(ChooseSound(-1, folder).source, SoundChoice::Source::kSilent);
}

TEST(SoundTableTest, BuildMadeAllSixFilesInTheFolderTheProgramFinds) {
    // The override variable is cleared so nothing else can stand in for the build's sound folder
    // while the six files are checked.
    test::ScopedEnv no_override(kSoundFolderVariable, std::nullopt);
    const auto folder = test::BuildDir() / "share" / "vorna" / "sounds";
    for (int sound = 0; sound < 6; ++sound) {
        const auto choice = ChooseSound(sound, folder);
        EXPECT_EQ(choice.source, SoundChoice::Source::kFile) << sound;
    }
    test::ScopedEnv override_folder(kSoundFolderVariable, "/somewhere/else");
    EXPECT_EQ(SoundFolder(), "/somewhere/else");
}

TEST(WavSynthTest, HeaderDescribesSixteenBitMonoPcm) {
    for (auto tone : {AlertTone::kTest, AlertTone::kRed, AlertTone::kBuiltIn}) {
        const auto samples = SynthesizeTone(tone);
        ASSERT_GT(samples.size(), 1000u);
        EXPECT_EQ(samples.front(), 0);
        const auto wav = EncodeWav(samples, kSynthSampleRate);
        // The header is 44 bytes, followed by two bytes per 16-bit sample: 1000 samples make 2044
        // bytes.
        ASSERT_EQ(wav.size(), 44 + samples.size() * 2);
        auto u32 = [&](std::size_t at) {
            // The fields are little-endian, so byte at holds the lowest eight bits.
            return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | wav[at + 3] << 24;
        };
        auto u16 = [&](std::size_t at) { return wav[at] | wav[at + 1] << 8; };
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        // The RIFF size counts everything after its own 8 bytes: 2044 - 8 = 2036.
        EXPECT_EQ(u32(4), wav.size() - 8);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1);  // PCM
        EXPECT_EQ(u16(22), 1);  // mono
        EXPECT_EQ(u32(24), kSynthSampleRate);
        EXPECT_EQ(u16(34), 16);
        EXPECT_EQ(u32(40), samples.size() * 2);
    }
}

TEST(AlertTextTest, CutsWholeCharacters) {
    EXPECT_TRUE(IsValidUtf8("Räumen Sie das Gebäude"));
    EXPECT_FALSE(IsValidUtf8("R\xe4umen"));     // Latin-1
    EXPECT_FALSE(IsValidUtf8("\xc3"));          // cut sequence
    EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
    EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong
    EXPECT_EQ(FirstCharacters("äöü", 2), "äö");
    // A stray byte is one character; it does not change how the rest reads.
    EXPECT_EQ(FirstCharacters("R\xe4umen", 2), "R\xe4");
    EXPECT_EQ(FirstCharacters("\xe4äöü", 3), "\xe4äö");
    EXPECT_EQ(FirstCharacters("short", 64), "short");
}

TEST(BalloonContentTest, TitleTextAndTime) {
    client::AlertRecord alert;
    alert.kind = client::AlertKind::kBalloon;
    alert.balloon_title = std::string(100, 'T');
    alert.message = std::string(100, 'm');
    alert.timer = 10;
    auto content = MakeBalloonContent(alert);
    // The title is cut to 63 characters and the text to 64.
    EXPECT_EQ(content.title, std::string(63, 'T'));
    EXPECT_EQ(content.text, std::string(64, 'm'));
    EXPECT_EQ(content.shown_for, milliseconds(10'000));

    // Bytes 62 to 65 become two 2-byte ß. Taking 64 characters keeps 62 x plus both ß, which is 66
    // bytes, where a 64-byte cut would have kept only one ß.
    alert.message = std::string(70, 'x').replace(62, 4, "ßß");  // 2-byte letters at the cut
    content = MakeBalloonContent(alert);
    EXPECT_EQ(content.text, std::string(62, 'x') + "ßß");

    // A negative timer is the client's two minutes, not a wait of weeks.
    alert.timer = -5;
    EXPECT_EQ(MakeBalloonContent(alert).shown_for, milliseconds(120'000));
}

}  // namespace
}  // namespace vorna::display
