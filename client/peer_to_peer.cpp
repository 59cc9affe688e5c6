// Serving a peer-to-peer request: the punched path, then the visitor's session.
#include "client/peer_to_peer.hpp"

#include "client/p2p_punch.hpp"
#include "client/p2p_words.hpp"

namespace vex {

boost::asio::awaitable<void> newUdpConn(std::string localAddr, std::string rendezvous,
                                        std::string password, SessionLog log,
                                        P2POptions options) {
  auto path = co_await handleP2PUdp(std::move(localAddr), std::move(rendezvous),
                                    std::move(password), std::string(p2pwords::kProvider), options);
  if (!path) {
    log.logError(path.error().message());
    co_return;
  }
  // The KCP listener on the punched socket is not in this build yet.
  log.logError("p2p session with %s not served: no kcp listener", path->visitor);
  error_code ignored;
  path->socket->close(ignored);
}

}  // namespace vex
