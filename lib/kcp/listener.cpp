// KCP listeners and client sessions; see listener.hpp.
#include "kcp/listener.hpp"

#include "kcp/transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <random>

namespace vex::kcp {
namespace {

// Sets up either end of KCP traffic on a UDP socket, each around a shared Transport. For a server,
// ServeConn builds a listening Transport and wraps it in a KcpListener, whose calls forward to it.
// For a client, DialWithOptions resolves a host and opens a socket, then NewClientSession binds it
// if needed and ties one UdpSession to a Transport of its own. Both paths check the shard counts
// before building a Transport.
Error checkShards(int dataShards, int parityShards) {
  // Zero counts pass, as does a total of exactly 256: 200 + 56 is accepted, 200 + 57 is refused.
  if (dataShards < 0 || parityShards < 0 || dataShards + parityShards > 256) {
    return Error::Message("invalid FEC shard counts");
  }
  return {};
}

}  // namespace

KcpListener::KcpListener(Private, std::shared_ptr<Transport> transport)
    : transport_(std::move(transport)) {}

KcpListener::~KcpListener() {
  // After an explicit Close this is a second call, so closeListener has to tolerate being
  // repeated.
  transport_->closeListener();
}

asio::awaitable<Result<UdpSessionPtr>> KcpListener::AcceptKCP() {
  co_return co_await transport_->accept();
}

asio::awaitable<Result<StreamPtr>> KcpListener::Accept() {
  auto session = co_await transport_->accept();
  if (!session) co_return session.error();
  co_return StreamPtr(std::move(session.value()));
}

void KcpListener::Close() {
  transport_->closeListener();
}

NetAddr KcpListener::Addr() const {
  return transport_->localAddr();
}

Result<std::shared_ptr<KcpListener>> ServeConn(asio::ip::udp::socket socket, int dataShards,
                                               int parityShards, ListenerOptions options) {
  // The socket was taken by value, so an early return here closes it.
  if (auto err = checkShards(dataShards, parityShards)) return err;
  if (!socket.is_open()) return Error(errc::closed);
  auto transport =
      std::make_shared<Transport>(std::move(socket), true, dataShards, parityShards, options);
  transport->start();
  return std::make_shared<KcpListener>(KcpListener::Private{}, std::move(transport));
}

Result<UdpSessionPtr> NewClientSession(asio::ip::udp::endpoint remote, int dataShards,
                                       int parityShards, asio::ip::udp::socket socket) {
  if (auto err = checkShards(dataShards, parityShards)) return err;
  error_code ec;
  if (!socket.is_open()) {
    socket.open(remote.protocol(), ec);
    if (ec) return Error(ec);
  }
  // Bound now, so that the session knows its local address from the start. An unbound socket
  // has port 0 on POSIX systems and no local address at all on Windows.
  if (auto local = socket.local_endpoint(ec); ec || local.port() == 0) {
    // Port 0 lets the system pick a free port; a socket that already has one skips this and keeps
    // it.
    socket.bind(asio::ip::udp::endpoint(remote.protocol(), 0), ec);
    if (ec) return Error(ec);
  }
  static thread_local std::mt19937 rng{std::random_device{}()};
  // Kcp::Input refuses segments whose conv differs from this number.
  const std::uint32_t conv = rng();
  auto transport = std::make_shared<Transport>(std::move(socket), false, dataShards, parityShards,
                                               ListenerOptions{});
  auto session = UdpSession::make(transport, remote, conv, dataShards, parityShards);
  // Registered before either start call, so the transport already has its session when it begins
  // to run.
  transport->setClient(session);
  transport->start();
  session->start();
  return session;
}

asio::awaitable<Result<UdpSessionPtr>> DialWithOptions(asio::any_io_executor executor,
                                                       std::string host, std::string port,
                                                       int dataShards, int parityShards) {
  asio::ip::udp::resolver resolver(executor);
  auto [ec, results] =
      co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error(ec);
  if (results.empty()) co_return Error::Message("no suitable address found");
  // Only the first resolved address is tried, and its protocol decides between an IPv4 and an IPv6
  // socket.
  const auto remote = results.begin()->endpoint();
  asio::ip::udp::socket socket(executor);
  error_code openError;
  socket.open(remote.protocol(), openError);
  if (openError) co_return Error(openError);
  co_return NewClientSession(remote, dataShards, parityShards, std::move(socket));
}

}  // namespace vex::kcp
