// The local-time texts of the logs: the run log's slash form, the per-profile files' hyphen
// form and the app log's RFC 3339 form with milliseconds.
#pragma once

#include <chrono>
#include <string>

namespace vex {

// 2025/03/07 09:05:02
std::string slashTimestamp(std::chrono::system_clock::time_point when);
// 2025-03-07 09:05:02
std::string hyphenTimestamp(std::chrono::system_clock::time_point when);
// 2025-03-07T09:05:02.123+08:00; milliseconds cut, not rounded; "Z" for a zero offset.
std::string rfc3339Millis(std::chrono::system_clock::time_point when);

}  // namespace vex
