// The local calendar fields of an instant and the zone's offset from UTC at that instant, in
// the process's time zone (TZ where set). One file per operating system, chosen by the build:
// the C libraries differ in how they give both (localtime_r and tm_gmtoff on POSIX systems,
// localtime_s on Windows).
#pragma once

#include <ctime>

namespace vex {

struct LocalCalendar {
  std::tm fields{};           // tm_year counts from 1900, tm_mon from 0, as in <ctime>
  long utcOffsetSeconds = 0;  // east of UTC is positive
};

LocalCalendar localCalendar(std::time_t when);

}  // namespace vex
