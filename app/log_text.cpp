// Run-log text rules.
#include "app/log_text.hpp"

#include "common/md5.hpp"

#include <algorithm>
#include <cctype>

namespace vex {

// Text helpers that keep no state; a message without arguments bypasses FormatV, so a "%" in it
// stays literal, while "done" with two arguments is formatted as "done %v %v".
std::string formatLogMessage(std::string_view format, std::span<const FormatArg> args) {
  if (args.empty()) return std::string(format);
  if (format.find('%') == std::string_view::npos || format.find("%%") != std::string_view::npos) {
    std::string extended(format);
    for (std::size_t i = 0; i < args.size(); ++i) extended += " %v";
    return FormatV(extended, args);
  }
  return FormatV(format, args);
}

bool isSuccessMessage(std::string_view text) {
  if (text.find("成功") != std::string_view::npos) return true;
  // Lowered in a copy, byte by byte, so the caller's text keeps its case.
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("success") != std::string::npos || lower.find("connected") != std::string::npos;
}

// Equal ids give equal tags, but different ids can share one, as only part of the digest is kept.
std::string profileTag(std::string_view clientId) {
  return Md5(clientId).substr(0, 8);
}

}  // namespace vex
