// The tasks that send while a hole is punched: probers aimed at the visitor's predicted and
// guessed ports, and answerers that acknowledge a probe that came in. All of them share the
// setup task's socket and strand; the probers end once `stop` fires.
#pragma once

#include "client/p2p/probe_peers.hpp"
#include "client/p2p/socket.hpp"
#include "common/async/one_shot_event.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace vex {

using ProbeStop = std::shared_ptr<OneShotEvent>;

// Probes `target` every `period`, the first time one period after it starts.
asio::awaitable<void> probeTarget(UdpSocketPtr socket, udp::endpoint target,
                                  std::chrono::steady_clock::duration period, ProbeStop stop);

// Starts one prober for each of `targets`, `stagger` apart; each probes every `period`.
asio::awaitable<void> probeGuessedPorts(UdpSocketPtr socket, std::vector<udp::endpoint> targets,
                                        std::chrono::steady_clock::duration period,
                                        std::chrono::steady_clock::duration stagger,
                                        ProbeStop stop);

// Tells `sender` 20 times, `period` apart, that its probe arrived; a failed send (the
// socket has been closed) ends it early. Tells `peers` when it ends.
asio::awaitable<void> answerProbe(UdpSocketPtr socket, udp::endpoint sender,
                                  std::chrono::steady_clock::duration period,
                                  std::shared_ptr<ProbePeers> peers);

}  // namespace vex
