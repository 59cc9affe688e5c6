// Keep-alive payload texts.
#include "mux/ping_time.hpp"

#include <cstdio>

namespace vex::mux {
namespace {

using namespace std::chrono;

// Takes exactly `count` digits, so a shorter run fails. On failure `pos` and `value` keep what was
// read so far, and the callers give up on the whole text. The counts used here, 2 and 4, keep
// `value` far from overflow.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    value = value * 10 + (text[pos] - '0');
  }
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string FormatPingTime(WallClock::time_point when) {
  // `floor` rounds down even before 1970, so the remainder taken from `day` is never negative and
  // the clock fields stay in range.
  const auto day = floor<days>(when);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> time(duration_cast<nanoseconds>(when - day));
  char text[48];
  int length = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  long long fraction = time.subseconds().count();
  // The zero check also guards the loop below, which would never end on 0. Example: 5000000 ns
  // loses six zeros, leaving 5 with `digits` 3, and the zero-padded width prints ".005".
  if (fraction != 0) {
    int digits = 9;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    length += std::snprintf(text + length, sizeof text - length, ".%0*lld", digits, fraction);
  }
  return std::string(text, length) + "Z";
}

std::optional<WallClock::time_point> ParsePingTime(std::string_view text) {
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !readDigits(text, pos, 2, s)) {
    return std::nullopt;
  }
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  // The calendar check refuses days such as February 30, and second 60 is refused too.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    long long value = 0;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are read past but dropped, which truncates to nanoseconds and keeps
      // `value` from overflowing.
      if (digits < 9) {
        value = value * 10 + (text[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales to nanoseconds: ".12" gives 12 with two digits, and seven multiplications make
    // 120000000.
    for (int i = digits; i < 9; ++i) value *= 10;
    fraction = nanoseconds(value);
  }
  seconds offset{0};
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om)) {
      return std::nullopt;
    }
    // The sign covers hours and minutes alike. The offset is subtracted below, so 10:00:00+08:00
    // becomes 02:00:00 UTC.
    offset = seconds(sign * (oh * 3600 + om * 60));
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole payload invalid.
  if (pos != text.size()) return std::nullopt;
  const auto when = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + fraction - offset;
  return time_point_cast<WallClock::duration>(when);
}

}  // namespace vex::mux
