/*
 * Formats alert identifiers from a UTC time point and a sequence number, and keeps the per-run
 * counter that feeds them.
 */
#include "protocol/message_id.hpp"

#include <cstdio>

namespace vorna {

std::string FormatMessageId(std::chrono::system_clock::time_point utc, std::uint32_t sequence) {
    using namespace std::chrono;
    // Flooring to days gives the day's UTC midnight; the remainder, floored to seconds, is under
    // 24 hours, so hh_mm_ss yields hours 0 to 23.
    const auto day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(utc - day)};
    // 4 + 5 * 2 digits, '-', up to 10 digits, terminator; a year past 9999 only widens it.
    char text[48];
    const int length = std::snprintf(
        text, sizeof text, "%04d%02u%02u%02d%02d%02d-%04u", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<unsigned>(sequence));
    return std::string(text, static_cast<std::size_t>(length));
}

std::string MessageIdSequence::Next(std::chrono::system_clock::time_point utc) {
    ++count_;
    return FormatMessageId(utc, count_);
}

}  // namespace vorna
