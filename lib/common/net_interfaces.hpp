// This machine's network interfaces with their IP addresses, as the operating system lists
// them. One file per operating system, chosen by the build.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace vex {

// A network interface as the system lists it.
struct NetInterface {
  std::string name;
  bool up = false;
  bool loopback = false;
  std::vector<boost::asio::ip::address> addresses;
};

// The interfaces in the order the system lists them; empty when the list cannot be read.
std::vector<NetInterface> SystemInterfaces();

}  // namespace vex
