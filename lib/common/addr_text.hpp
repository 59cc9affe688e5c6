// Splitting and joining "host:port" texts the lenient way the tunnel's address reports need:
// these never fail, they give what they can find.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vex {

// The host, ":" and the port; a host that contains a colon (an IPv6 address) is put in
// brackets: "[::1]:80".
std::string JoinHostPort(std::string_view host, std::uint16_t port);

// The host part of an address text: the text before the first ":" (all of it when there is
// none), or, when the text has a "[", what lies between it and the following "]".
std::string GetIpByAddr(std::string_view address);

// The second ":"-separated field of an address text as a decimal integer, or 0 when there is
// no such field or it is not a number.
int GetPortByAddr(std::string_view address);

}  // namespace vex
