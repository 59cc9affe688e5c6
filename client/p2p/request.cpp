// Serving a peer-to-peer request: the punched path, the KCP listener on it, the visitor's
// session and its multiplexer, and the release of all of them once the visitor is gone.
#include "client/p2p/request.hpp"

#include "client/p2p/setup.hpp"
#include "client/p2p/visitor.hpp"
#include "client/p2p/words.hpp"
#include "client/tunnel_stream.hpp"
#include "common/engine.hpp"
#include "conn/accept_loop.hpp"
#include "kcp/tuning.hpp"

#include <boost/asio/this_coro.hpp>

namespace vex {
namespace {

// Forward error correction of the visitor's session; no encryption.
constexpr int kDataShards = 150;
constexpr int kParityShards = 3;

}  // namespace

boost::asio::awaitable<void> newUdpConn(std::string localAddr, std::string rendezvous,
                                        std::string password, SessionLog log, P2POptions options) {
  auto path = co_await handleP2PUdp(std::move(localAddr), std::move(rendezvous),
                                    std::move(password), std::string(p2pwords::kProvider), options);
  if (!path) {
    log.logError(path.error().message());
    co_return;
  }
  auto served = kcp::ServeConn(std::move(*path->socket), kDataShards, kParityShards);
  if (!served) {
    log.logError(served.error().message());
    co_return;
  }
  std::shared_ptr<kcp::KcpListener> listener = std::move(served.value());
  log.logTrace("start local p2p udp listen, local address %s", listener->Addr().String());

  auto accepted = co_await acceptVisitor(listener, path->visitor, options.visitorWait);
  if (!accepted) {
    log.logError(accepted.error().message());
    listener->Close();
    co_return;
  }
  kcp::UdpSessionPtr session = std::move(accepted.value());
  kcp::SetUdpSession(*session);
  log.logTrace("successful connection with client ,address %s", session->RemoteAddr().String());

  // While the visitor is served, sessions from anywhere else are closed as they come.
  const auto executor = co_await asio::this_coro::executor;
  spawnOn(executor, [listener]() { return turnAwayOthers(listener); });

  auto tunnel = mux::Mux::NewMux(session, "tcp", options.disconnectTime, options.mux);
  // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
  StreamHandler serve = [log](StreamPtr stream) { return handleChan(std::move(stream), log); };
  ListenerPtr streams = mux::AsListener(tunnel);
  co_await Accept(std::move(streams), std::move(serve));

  // The multiplexer has closed: release the session, the listener and with them the socket.
  tunnel->Close();
  session->Close();
  listener->Close();
}

}  // namespace vex
