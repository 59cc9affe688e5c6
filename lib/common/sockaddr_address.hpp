// The IP address held by a system socket address, as the interface lists of every operating
// system give them.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>

struct sockaddr;

namespace vex {

// The address of an AF_INET or AF_INET6 socket address (with its scope); none for a null
// pointer or any other family.
std::optional<boost::asio::ip::address> sockaddrAddress(const sockaddr* sa);

}  // namespace vex
