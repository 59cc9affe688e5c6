// Whether a text is a bridge address the tunnel client can dial: host:port, an IPv6 host in
// square brackets ("[::1]:8024"), a port from 1 to 65535.
#pragma once

#include <string_view>

namespace vex {

bool isBridgeAddress(std::string_view address);

}  // namespace vex
