// ConnectionLog: one log entry of the run log or of a profile's file, and its types.
#pragma once

#include <string>
#include <string_view>

namespace vex {

inline constexpr std::string_view kLogInfo = "info";
inline constexpr std::string_view kLogSuccess = "success";
inline constexpr std::string_view kLogWarning = "warning";
inline constexpr std::string_view kLogError = "error";

struct ConnectionLog {
  std::string Timestamp;  // local time; slash form in the run log, hyphen form in files
  std::string Message;
  std::string Type;      // one of the kLog* texts
  std::string ClientId;  // the profile tag in per-profile files; empty in the run log
};

// "info" becomes "success" when the text counts as a success; other types stay.
std::string_view promotedType(std::string_view type, std::string_view text);

}  // namespace vex
