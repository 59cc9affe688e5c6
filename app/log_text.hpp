// The text rules of the run log: how a session's format and arguments become a message, what
// counts as a success, and the tag that names a profile in the open.
#pragma once

#include "common/format.hpp"

#include <span>
#include <string>
#include <string_view>

namespace vex {

// Without arguments the format is the message as it stands. A format with no "%" (or with
// "%%") gets " %v" appended once per argument; any other format is filled printf-style.
std::string formatLogMessage(std::string_view format, std::span<const FormatArg> args);

// "成功" anywhere, or "success" or "connected" in any case ("disconnected" included).
bool isSuccessMessage(std::string_view text);

// The first 8 characters of the MD5 text of a client id: names a profile in log lines, file
// names and filters without revealing its verify key.
std::string profileTag(std::string_view clientId);

}  // namespace vex
