/*
 * Checks message identifiers. FormatMessageId writes the UTC time to the second, then a dash and
 * the sequence number. MessageIdSequence counts its calls and formats each new number with the
 * time it is given.
 */
#include "protocol/message_id.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vorna {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// A fixed UTC day. Adding hour, minute and second durations to it gives exact time points for the
// expected strings.
constexpr sys_days kJan31{year{2024} / January / 31};

TEST(FormatMessageId, UtcTimeToTheSecondThenTheSequence) {
    struct Case {
        const char* what;
        system_clock::time_point when;
        std::uint32_t sequence;
        const char* expected;
    };
    // Sequence numbers are padded to four digits and widen instead of wrapping: 42 gives -0042,
    // 10000 gives -10000, and the largest 32-bit value is written in full. Half a second before
    // the epoch comes out as the last second of the day before, so times are floored to the
    // second.
    const Case cases[] = {
        {"first alert", kJan31 + 23h + 59min + 59s, 1, "20240131235959-0001"},
        {"last four-digit number", kJan31 + 23h + 59min + 59s, 9999, "20240131235959-9999"},
        {"ten-thousandth alert", kJan31 + 23h + 59min + 59s, 10000, "20240131235959-10000"},
        {"fields padded", sys_days{year{2000} / February / 29} + 1h + 2min + 3s, 42,
         "20000229010203-0042"},
        {"fraction of a second dropped", kJan31 + 12h + 999ms, 7, "20240131120000-0007"},
        {"before 1970 rounds down, not toward zero", sys_days{year{1970} / January / 1} - 500ms, 1,
         "19691231235959-0001"},
        {"largest sequence", kJan31, 4294967295u, "20240131000000-4294967295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMessageId(c.when, c.sequence), c.expected) << c.what;
    }
}

TEST(MessageIdSequence, FirstAlertIsOneAndTheCountOnlyGrows) {
    MessageIdSequence sequence;
    // A new sequence has counted nothing. The first Next returns number 1, so Count always equals
    // the last number handed out.
    EXPECT_EQ(sequence.Count(), 0u);
    const auto when = kJan31 + 8h;
    EXPECT_EQ(sequence.Next(when), "20240131080000-0001");
    EXPECT_EQ(sequence.Next(when + 1s), "20240131080001-0002");
    // Next is called until Count reaches 9999, so the next call is the first with five digits.
    while (sequence.Count() < 9999) {
        sequence.Next(when);
    }
    EXPECT_EQ(sequence.Next(when), "20240131080000-10000");
    EXPECT_EQ(sequence.Count(), 10000u);

    MessageIdSequence other;  // each owner counts on its own
    EXPECT_EQ(other.Next(when), "20240131080000-0001");
}

}  // namespace
}  // namespace vorna
