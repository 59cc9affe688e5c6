// Peer-to-peer requests, reported and dropped until hole punching exists.
#include "client/peer_to_peer.hpp"

namespace vex {

boost::asio::awaitable<void> newUdpConn(std::string localAddr, std::string rendezvous,
                                        std::string /*password*/, SessionLog log) {
  log.logWarn("peer-to-peer request via %s from local address %s dropped: not supported yet",
              rendezvous, localAddr);
  co_return;
}

}  // namespace vex
