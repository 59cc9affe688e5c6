// The probe targets of hole punching; see probe_targets.hpp.
#include "client/p2p/probe_targets.hpp"

#include "client/p2p/ports.hpp"
#include "common/logs.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vex {
namespace {

// Derives the probe endpoints from two replies and the port step, passing each computed port
// through target(), which drops those that do not fit.
constexpr int kGuessedPorts = 51;
constexpr int kGuessedSpan = 50;  // steps from r2's port to the far end of the guessed range

std::optional<udp::endpoint> target(const asio::ip::address& host, int port) {
  // The range is tested while the port is still an int; after the cast 65546 would have become
  // port 10.
  if (port >= 1 && port <= 65535) return udp::endpoint(host, static_cast<std::uint16_t>(port));
  const std::string ip = host.to_string();
  const std::string address = (host.is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(port);
  logs::Trace("skip test packet to target %s, the port is out of range", address);
  return std::nullopt;
}

}  // namespace

ProbeTargets probeTargets(const udp::endpoint& r1, const udp::endpoint& r2, int step) {
  ProbeTargets targets;
  const int p2 = r2.port();
  targets.predicted = target(r2.address(), p2 + step);
  if (step == 0) return targets;
  // With p2 = 40000 and step = -3 the far bound is 39850, below the start. Ports that target()
  // rejects are not replaced, so fewer than 51 may remain.
  const std::vector<int> ports = getRandomPortArr(p2, p2 + kGuessedSpan * step);
  const std::size_t picked = std::min<std::size_t>(kGuessedPorts, ports.size());
  for (std::size_t i = 0; i < picked; ++i) {
    if (auto guessed = target(r1.address(), ports[i])) targets.guessed.push_back(*guessed);
  }
  return targets;
}

}  // namespace vex
