// The keep-alive payload: a UTC time as RFC 3339 text with up to nine fraction digits
// (trailing zeros dropped, no fraction when it is zero) and the suffix "Z".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vex::mux {

using WallClock = std::chrono::system_clock;

std::string FormatPingTime(WallClock::time_point when);

// Reads text in that form back; also accepts a numeric offset ("+08:00") in place of "Z".
std::optional<WallClock::time_point> ParsePingTime(std::string_view text);

}  // namespace vex::mux
