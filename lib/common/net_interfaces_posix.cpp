// The interface list on POSIX systems, from getifaddrs.
#include "common/net_interfaces.hpp"

#include "common/sockaddr_address.hpp"

#include <ifaddrs.h>
#include <net/if.h>

#include <map>

namespace vex {

std::vector<NetInterface> SystemInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  // getifaddrs gives one entry per address; interfaces keep the order they first appear in.
  std::vector<NetInterface> interfaces;
  std::map<std::string, std::size_t> index;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    auto [it, added] = index.try_emplace(entry->ifa_name, interfaces.size());
    if (added) {
      interfaces.push_back(NetInterface{.name = entry->ifa_name,
                                        .up = (entry->ifa_flags & IFF_UP) != 0,
                                        .loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    if (auto address = sockaddrAddress(entry->ifa_addr)) {
      interfaces[it->second].addresses.push_back(*address);
    }
  }
  freeifaddrs(list);
  return interfaces;
}

}  // namespace vex
