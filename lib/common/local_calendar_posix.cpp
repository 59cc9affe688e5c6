// Local calendar fields on POSIX systems: localtime_r, whose result carries the offset.
#include "common/local_calendar.hpp"

namespace vex {

LocalCalendar localCalendar(std::time_t when) {
  LocalCalendar local;
  localtime_r(&when, &local.fields);
  local.utcOffsetSeconds = local.fields.tm_gmtoff;
  return local;
}

}  // namespace vex
