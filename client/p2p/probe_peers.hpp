// Whom the probing listens to. The rendezvous replies name the visitor's public address as
// the server saw it; behind a NAT that hands out a new port for every destination, the
// visitor's datagrams reach us from a port that nobody can name in advance, but always from
// the same host. So:
//   - a probe ("p2pc") counts from any port of a host that a reply names, and is answered by
//     at most one answerer per sender at a time;
//   - an answer ("p2ps", "p2pe") counts only from an address that this socket sends words
//     to: one of our probe targets, or a sender whose probe is being answered. Such an
//     answer is the exchange's own proof that the sender gets what we send to that address,
//     and it is the address that the visitor's KCP session must come from.
// Datagrams from anyone else are ignored and never answered, so nobody can make the socket
// send to a third party, or take the visitor's place from another host or port.
//
// Used by the setup task and the answerers it starts, which share one strand.
#pragma once

#include "client/p2p/probe_targets.hpp"

#include <set>
#include <vector>

namespace vex {

class ProbePeers {
 public:
  // `visitorHosts`: the hosts that the replies name; `maxAnswerers`: answerers at once.
  ProbePeers(std::vector<asio::ip::address> visitorHosts, const ProbeTargets& targets,
             int maxAnswerers);

  // Whether a probe from `sender` gets an answerer now: the sender is on a visitor host, has
  // no answerer running and fewer than `maxAnswerers` run. If so the answerer counts as
  // running until answererEnded.
  bool startAnswerer(const udp::endpoint& sender);
  void answererEnded(const udp::endpoint& sender);

  // Whether an answer from `sender` counts.
  bool takesAnswerFrom(const udp::endpoint& sender) const;

 private:
  std::vector<asio::ip::address> visitorHosts_;
  std::set<udp::endpoint> targets_;
  std::set<udp::endpoint> answering_;
  std::size_t maxAnswerers_;
};

}  // namespace vex
