// Splitting "host:port" texts the way network addresses are written ("[::1]:80" for IPv6).
#pragma once

#include "common/result.hpp"

#include <string>
#include <string_view>

namespace vex {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits at the last colon; a host containing colons must be in brackets. The failure texts
// name the address: "address x: missing port in address", "... too many colons in address",
// "... missing ']' in address", "... unexpected '[' in address", "... unexpected ']' in
// address".
Result<HostPort> SplitHostPort(std::string_view address);

}  // namespace vex
