// Local-time formatting for the log files.
#include "app/local_time.hpp"

#include "common/local_calendar.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vex {
namespace {

using std::chrono::system_clock;

// Turns a time point into the logs' local-time texts. localParts splits it into calendar fields,
// UTC offset and milliseconds. dateAndTime uses the fields alone for the slash and hyphen forms,
// while rfc3339Millis needs all three.
struct LocalParts {
  LocalCalendar calendar;
  int millis = 0;
};

LocalParts localParts(system_clock::time_point when) {
  // Floor rounds towards the past even before 1970, which keeps the milliseconds in 0 to 999: -0.5
  // s becomes second -1 plus 500 ms, where truncation would give second 0 and -500 ms.
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(when);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
  return {localCalendar(system_clock::to_time_t(seconds)),
          static_cast<int>((millis - seconds).count())};
}

std::string dateAndTime(system_clock::time_point when, char dateSeparator) {
  const std::tm tm = localParts(when).calendar.fields;
  char text[64];  // room for any int values, so never truncated
  const int n = std::snprintf(text, sizeof text, "%04d%c%02d%c%02d %02d:%02d:%02d",
                              tm.tm_year + 1900, dateSeparator, tm.tm_mon + 1, dateSeparator,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

std::string slashTimestamp(system_clock::time_point when) {
  return dateAndTime(when, '/');
}

std::string hyphenTimestamp(system_clock::time_point when) {
  return dateAndTime(when, '-');
}

std::string rfc3339Millis(system_clock::time_point when) {
  const LocalParts parts = localParts(when);
  const std::tm& tm = parts.calendar.fields;
  char text[96];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, parts.millis);
  // Copied out now because the offset is formatted into the same buffer.
  std::string out(text, static_cast<std::size_t>(n));
  const long offsetMinutes = parts.calendar.utcOffsetSeconds / 60;
  if (offsetMinutes == 0) return out + "Z";
  // The sign is printed once on its own, so both parts must be positive: -330 minutes gives
  // "-05:30".
  const long magnitude = std::labs(offsetMinutes);
  n = std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                    magnitude / 60, magnitude % 60);
  return out + std::string(text, static_cast<std::size_t>(n));
}

}  // namespace vex
