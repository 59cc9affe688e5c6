// Serving a peer-to-peer request: the punched path, the KCP listener on it, the visitor's
// session and its multiplexer, and the release of all of them once the visitor is gone.
#include "client/p2p/request.hpp"

#include "client/p2p/setup.hpp"
#include "client/p2p/visitor.hpp"
#include "client/p2p/words.hpp"
#include "client/tunnel_stream.hpp"
#include "conn/accept_loop.hpp"
#include "kcp/tuning.hpp"

namespace vex {
namespace {

// Forward error correction of the visitor's session; no encryption.
constexpr int kDataShards = 150;
constexpr int kParityShards = 3;

}  // namespace

boost::asio::awaitable<void> newUdpConn(std::string localAddr, std::string rendezvous,
                                        std::string password, SessionLog log, StreamGatePtr gate,
                                        P2POptions options) {
  auto path = co_await handleP2PUdp(std::move(localAddr), std::move(rendezvous),
                                    std::move(password), std::string(p2pwords::kProvider), options);
  if (!path) {
    log.logError(path.error().message());
    co_return;
  }
  // The listener hears the visitor alone: nobody else can open a session on the punched
  // port or get as much as an acknowledgement out of it.
  kcp::ListenerOptions visitorOnly;
  visitorOnly.onlyFrom = path->visitor;
  auto served = kcp::ServeConn(std::move(*path->socket), kDataShards, kParityShards, visitorOnly);
  if (!served) {
    log.logError(served.error().message());
    co_return;
  }
  std::shared_ptr<kcp::KcpListener> listener = std::move(served.value());
  log.logTrace("start local p2p udp listen, local address %s", listener->Addr().String());

  auto accepted = co_await acceptVisitor(listener, udpAddrText(path->visitor), options.visitorWait);
  // One setup serves one session: the listener takes no further one, the accepted session
  // keeps the socket.
  listener->Close();
  if (!accepted) {
    log.logError(accepted.error().message());
    co_return;
  }
  kcp::UdpSessionPtr session = std::move(accepted.value());
  kcp::SetUdpSession(*session);
  log.logTrace("successful connection with client ,address %s", session->RemoteAddr().String());

  auto tunnel = mux::Mux::NewMux(session, "tcp", options.disconnectTime, options.mux);
  // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
  StreamHandler serve = [log, gate](StreamPtr stream) {
    return handleChan(std::move(stream), log, gate);
  };
  ListenerPtr streams = mux::AsListener(tunnel);
  co_await Accept(std::move(streams), std::move(serve));

  // The multiplexer has closed: release the session and with it the socket.
  tunnel->Close();
  session->Close();
}

}  // namespace vex
