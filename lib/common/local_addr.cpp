// Local address discovery: the UDP probe, the usefulness tests and the address report.
#include "common/local_addr.hpp"

#include "common/engine.hpp"

#include <algorithm>
#include <set>

namespace vex {
namespace {

namespace ip = boost::asio::ip;

// The IPv4 form of an address, also of an IPv4-mapped IPv6 one.
std::optional<ip::address_v4> asIPv4(const ip::address& address) {
  if (address.is_v4()) return address.to_v4();
  if (address.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return std::nullopt;
}

bool inRange(const ip::address_v4& address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address.to_uint() & mask) == network;
}

// Keeps the address texts in the order they were found, each once.
class AddressList {
 public:
  void Add(const ip::address_v4& address) {
    std::string text = address.to_string();
    if (seen_.insert(text).second) list_.push_back(std::move(text));
  }
  bool empty() const { return list_.empty(); }
  std::string Joined() {
    std::sort(list_.begin(), list_.end());
    std::string joined;
    for (const auto& text : list_) {
      if (!joined.empty()) joined += ",";
      joined += text;
    }
    return joined;
  }

 private:
  std::vector<std::string> list_;
  std::set<std::string> seen_;
};

}  // namespace

Result<ip::udp::endpoint> GetLocalUdpAddr(const LocalAddrOptions& options) {
  ip::udp::socket socket(engine().context());
  error_code ec;
  ip::udp::endpoint local;
  socket.open(options.probe.protocol(), ec);
  if (!ec) socket.connect(options.probe, ec);
  if (!ec) local = socket.local_endpoint(ec);
  // The first failure is the one reported.
  error_code closeEc;
  socket.close(closeEc);
  if (ec || closeEc) return Error(ec ? ec : closeEc);
  return local;
}

bool IsUsefulLocalIPv4(const ip::address& address) {
  const auto v4 = asIPv4(address);
  if (!v4) return false;
  return !v4->is_loopback() && !inRange(*v4, 0xA9FE0000, 16) &&  // link-local unicast
         !inRange(*v4, 0xE0000000, 24) &&                        // link-local multicast
         !v4->is_unspecified() && !v4->is_multicast();
}

bool IsUsefulPrivateIPv4(const ip::address& address) {
  if (!IsUsefulLocalIPv4(address)) return false;
  const auto v4 = *asIPv4(address);
  return inRange(v4, 0x0A000000, 8) || inRange(v4, 0xAC100000, 12) || inRange(v4, 0xC0A80000, 16);
}

std::string GetLocalIPs(const std::optional<ip::address>& connectionIp,
                        const LocalAddrOptions& options) {
  AddressList list;
  if (connectionIp && IsUsefulLocalIPv4(*connectionIp)) {
    list.Add(*asIPv4(*connectionIp));
    return list.Joined();
  }

  // A probe that failed falls through to the interfaces.
  if (const auto probed = GetLocalUdpAddr(options);
      probed && IsUsefulLocalIPv4(probed->address())) {
    list.Add(*asIPv4(probed->address()));
    return list.Joined();
  }

  for (const NetInterface& interface : options.interfaces()) {
    if (!interface.up || interface.loopback) continue;
    for (const ip::address& address : interface.addresses) {
      if (IsUsefulPrivateIPv4(address)) list.Add(*asIPv4(address));
    }
  }
  return list.Joined();
}

}  // namespace vex
