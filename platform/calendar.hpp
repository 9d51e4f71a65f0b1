// Calendar fields of a point in time, in UTC or in the machine's time zone.
#pragma once

#include <chrono>
#include <ctime>

namespace vorna::platform {

std::tm UtcCalendar(std::chrono::system_clock::time_point when);
std::tm LocalCalendar(std::chrono::system_clock::time_point when);

// How far the local time of a LocalCalendar result is ahead of UTC, in minutes
// (negative west of Greenwich).
long UtcOffsetMinutes(const std::tm& local);

}  // namespace vorna::platform
