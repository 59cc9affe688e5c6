// Whom the probing listens to; see probe_peers.hpp.
#include "client/p2p/probe_peers.hpp"

#include <algorithm>

namespace vex {

// Decides by host whether a probe gets an answerer and by exact endpoint whether an answer counts,
// with answering_ linking the two until answererEnded removes the sender.
ProbePeers::ProbePeers(std::vector<asio::ip::address> visitorHosts, const ProbeTargets& targets,
                       int maxAnswerers)
    : visitorHosts_(std::move(visitorHosts)),
      targets_(targets.guessed.begin(), targets.guessed.end()),
      maxAnswerers_(static_cast<std::size_t>(std::max(maxAnswerers, 0))) {
  if (targets.predicted) targets_.insert(*targets.predicted);
}

bool ProbePeers::startAnswerer(const udp::endpoint& sender) {
  if (std::find(visitorHosts_.begin(), visitorHosts_.end(), sender.address()) ==
      visitorHosts_.end()) {
    return false;
  }
  if (answering_.size() >= maxAnswerers_) return false;
  // Inserting a sender that is already in the set changes nothing and yields false, so a repeated
  // probe starts no second answerer.
  return answering_.insert(sender).second;
}

void ProbePeers::answererEnded(const udp::endpoint& sender) {
  answering_.erase(sender);
}

bool ProbePeers::takesAnswerFrom(const udp::endpoint& sender) const {
  return targets_.contains(sender) || answering_.contains(sender);
}

}  // namespace vex
