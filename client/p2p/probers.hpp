// The tasks that send while a hole is punched: probers aimed at the visitor's predicted and
// guessed ports, and answerers that acknowledge a probe that came in. All of them share the
// setup task's socket and strand; the probers end once `stop` fires.
#pragma once

#include "client/p2p/socket.hpp"
#include "common/async/one_shot_event.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace vex {

using ProbeStop = std::shared_ptr<OneShotEvent>;

// Probes `r2`'s host at r2's port + step, every `period`, the first time one period after it
// starts. An address that cannot be made or resolved ends it quietly.
asio::awaitable<void> probePredictedPort(UdpSocketPtr socket, std::string r2, int step,
                                         std::chrono::steady_clock::duration period,
                                         ProbeStop stop);

// Starts one prober for each of 51 ports guessed from the range r2's port .. r2's port +
// 50 × step on r1's host, `stagger` apart; each probes every `period`.
asio::awaitable<void> probeGuessedPorts(UdpSocketPtr socket, std::string r1, std::string r2,
                                        int step, std::chrono::steady_clock::duration period,
                                        std::chrono::steady_clock::duration stagger,
                                        ProbeStop stop);

// The number of answerers still running.
using AnswererCount = std::shared_ptr<std::atomic<int>>;

// Tells `sender` 20 times, `period` apart, that its probe arrived; a failed send (the
// socket has been closed) ends it early. Counts itself in `running` until it ends.
asio::awaitable<void> answerProbe(UdpSocketPtr socket, udp::endpoint sender,
                                  std::chrono::steady_clock::duration period,
                                  AnswererCount running);

}  // namespace vex
