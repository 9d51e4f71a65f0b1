/*
 * Splits a time point into calendar fields in UTC or in local time with the reentrant gmtime_r and
 * localtime_r, and reads the UTC offset back from a local calendar.
 */
#include "platform/calendar.hpp"

namespace vorna::platform {

std::tm UtcCalendar(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return utc;
}

std::tm LocalCalendar(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// tm_gmtoff counts seconds east of UTC, so 19800 gives 330; a calendar from UtcCalendar gives 0.
long UtcOffsetMinutes(const std::tm& local) {
    return local.tm_gmtoff / 60;
}

}  // namespace vorna::platform
