// Socket address conversion over Asio's portable view of the system socket headers.
#include "common/sockaddr_address.hpp"

#include <boost/asio/detail/socket_types.hpp>

#include <algorithm>

namespace vex {

namespace ip = boost::asio::ip;

std::optional<ip::address> sockaddrAddress(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return ip::address_v4(ntohl(in->sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    ip::address_v6::bytes_type bytes;
    std::copy_n(reinterpret_cast<const unsigned char*>(&in6->sin6_addr), bytes.size(),
                bytes.begin());
    // The scope id keeps equal link-local addresses on different interfaces apart.
    return ip::address_v6(bytes, in6->sin6_scope_id);
  }
  return std::nullopt;
}

}  // namespace vex
