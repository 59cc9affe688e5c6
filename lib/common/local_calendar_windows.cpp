// Local calendar fields on Windows: localtime_s gives the fields but no offset, so the offset
// is the local fields read back as if they were UTC, less the instant itself.
#include "common/local_calendar.hpp"

#include <chrono>

namespace vex {
namespace {

// Seconds since the epoch of calendar fields taken as UTC (what timegm does on POSIX).
long long fieldsAsUtcSeconds(const std::tm& fields) {
  using namespace std::chrono;
  const sys_days date = year{fields.tm_year + 1900} /
                        month{static_cast<unsigned>(fields.tm_mon + 1)} /
                        day{static_cast<unsigned>(fields.tm_mday)};
  return duration_cast<seconds>(date.time_since_epoch()).count() + fields.tm_hour * 3600LL +
         fields.tm_min * 60LL + fields.tm_sec;
}

}  // namespace

LocalCalendar localCalendar(std::time_t when) {
  LocalCalendar local;
  localtime_s(&local.fields, &when);
  local.utcOffsetSeconds = static_cast<long>(fieldsAsUtcSeconds(local.fields) - when);
  return local;
}

}  // namespace vex
