// Text form of network addresses.
#include "conn/net_addr.hpp"

namespace vex {

std::string NetAddr::String() const {
  std::string host = ip.to_string();
  if (ip.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

}  // namespace vex
