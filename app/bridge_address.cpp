// Checking the form of a bridge address before it is stored.
#include "app/bridge_address.hpp"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace vex {
namespace {

bool isPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  const int port = std::stoi(std::string(text));
  return port >= 1 && port <= 65535;
}

// A host name or an IPv4 address: letters, digits, '-', '_' and '.', not empty.
bool isHostName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

bool isIpv6(std::string_view text) {
  boost::system::error_code error;
  boost::asio::ip::make_address_v6(std::string(text), error);
  return !error;
}

}  // namespace

bool isBridgeAddress(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view host = address.substr(0, colon);
  if (!isPort(address.substr(colon + 1))) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return isIpv6(host.substr(1, host.size() - 2));
  }
  return isHostName(host);
}

}  // namespace vex
