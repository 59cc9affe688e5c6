// The adapterEntry list on Windows, from GetAdaptersAddresses (IP Helper), which gives each
// adapter once with all its unicast addresses.
#include "common/net_interfaces.hpp"

#include "common/sockaddr_address.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket types first.
#include <iphlpapi.h>

namespace vex {
namespace {

// The adapter list; its size is known only by asking, and may grow between two calls.
std::vector<unsigned char> adapterTable() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> table;
  for (int attempt = 0; attempt < 4; ++attempt) {
    table.resize(size);
    const ULONG status = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()), &size);
    if (status == ERROR_SUCCESS) return table;
    if (status != ERROR_BUFFER_OVERFLOW) break;
  }
  return {};
}

}  // namespace

std::vector<NetInterface> SystemInterfaces() {
  std::vector<unsigned char> table = adapterTable();
  if (table.empty()) return {};
  std::vector<NetInterface> interfaces;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table.data());
       adapter != nullptr; adapter = adapter->Next) {
    NetInterface adapterEntry{.name = adapter->AdapterName,
                              .up = adapter->OperStatus == IfOperStatusUp,
                              .loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK};
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      if (auto address = sockaddrAddress(unicast->Address.lpSockaddr)) {
        adapterEntry.addresses.push_back(*address);
      }
    }
    interfaces.push_back(std::move(adapterEntry));
  }
  return interfaces;
}

}  // namespace vex
