// The routing check: a UDP socket "connected" to the remote address takes the source address
// the system would use now, without sending anything.
#include "conn/path_check.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace vex {

bool pathStillRouted(const NetAddr& local, const NetAddr& remote) {
  if (local.network.empty() || remote.network.empty()) return true;
  boost::asio::io_context io;
  boost::asio::ip::udp::socket probe(io);
  boost::system::error_code ec;
  probe.open(remote.ip.is_v4() ? boost::asio::ip::udp::v4() : boost::asio::ip::udp::v6(), ec);
  if (ec) return true;  // no socket to ask with says nothing about the path
  probe.connect({remote.ip, remote.port}, ec);
  if (ec) return false;  // no route any more
  const auto source = probe.local_endpoint(ec);
  if (ec) return false;
  auto normal = [](const boost::asio::ip::address& a) {
    return a.is_v6() && a.to_v6().is_v4_mapped()
               ? boost::asio::ip::address(
                     boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()))
               : a;
  };
  return normal(source.address()) == normal(local.ip);
}

}  // namespace vex
