// The test visitor's KCP dial.
#include "kcp_visitor.hpp"

#include "common/engine.hpp"
#include "kcp/listener.hpp"
#include "kcp/tuning.hpp"

namespace vex::test {

// Binds the socket before the session takes it over, so datagrams leave from the punched port; a
// failed open or bind returns before any session exists.
Result<kcp::UdpSessionPtr> dialKcp(std::string_view host, std::uint16_t fromPort,
                                   boost::asio::ip::udp::endpoint client) {
  using udp = boost::asio::ip::udp;
  udp::socket socket(engine().executor());
  error_code ec;
  socket.open(udp::v4(), ec);
  // The host must be an IPv4 literal, since no name is looked up; skipping bind after a failed
  // open keeps the first error in ec.
  if (!ec) socket.bind(udp::endpoint(boost::asio::ip::make_address_v4(host), fromPort), ec);
  if (ec) return Error(ec);
  auto session = kcp::NewClientSession(client, 150, 3, std::move(socket));
  if (!session) return session.error();
  kcp::SetUdpSession(*session.value());
  return session;
}

Result<std::shared_ptr<mux::Mux>> dialKcpMux(std::uint16_t fromPort,
                                             boost::asio::ip::udp::endpoint client, int threshold,
                                             mux::MuxOptions options) {
  auto session = dialKcp("127.0.0.1", fromPort, client);
  if (!session) return session.error();
  // Unlike in MuxLoopback::Make, an unset executor is not filled in here.
  return mux::Mux::NewMux(session.value(), "tcp", threshold, options);
}

}  // namespace vex::test
