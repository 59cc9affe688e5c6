// Host and port splitting.
#include "conn/host_port.hpp"

namespace vex {
namespace {

Error addressError(std::string_view address, std::string_view why) {
  return Error::Message("address " + std::string(address) + ": " + std::string(why));
}

}  // namespace

Result<HostPort> SplitHostPort(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return addressError(address, "missing port in address");
  std::string_view host;
  // These mark where the stray bracket searches at the end begin; they stay 0 for a plain host, so
  // any bracket in it is refused.
  std::size_t hostStart = 0;
  std::size_t hostEnd = 0;
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return addressError(address, "missing ']' in address");
    // A bare "[::1]" gets here although rfind found a colon, because that colon lies inside the
    // brackets. Returning now also keeps address[close + 1] below in range.
    if (close + 1 == address.size()) return addressError(address, "missing port in address");
    // The last colon must directly follow the bracket. "[::1]:80" has them at 4 and 5; "[a]:1:2"
    // has too many colons, and "[::1]80" lacks a port.
    if (close + 1 != colon) {
      return addressError(address, address[close + 1] == ':' ? "too many colons in address"
                                                             : "missing port in address");
    }
    host = address.substr(1, close - 1);
    hostStart = 1;
    hostEnd = close + 1;
  } else {
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
      return addressError(address, "too many colons in address");
    }
  }
  if (address.find('[', hostStart) != std::string_view::npos) {
    return addressError(address, "unexpected '[' in address");
  }
  if (address.find(']', hostEnd) != std::string_view::npos) {
    return addressError(address, "unexpected ']' in address");
  }
  // The port is not examined: "host:" succeeds with an empty one.
  return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

}  // namespace vex
