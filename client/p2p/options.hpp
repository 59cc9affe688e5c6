// The time limits and periods of peer-to-peer setup, with the values the peers expect as
// defaults; tests shrink them.
#pragma once

#include "mux/mux.hpp"

#include <chrono>

namespace vex {

struct P2POptions {
  using Duration = std::chrono::steady_clock::duration;

  // How long the three rendezvous replies may take, all together.
  Duration replyLimit = std::chrono::seconds(30);
  // Probing ends after this long without any datagram.
  Duration silenceLimit = std::chrono::seconds(10);
  // The period of the prober aimed at the predicted port.
  Duration predictedPeriod = std::chrono::milliseconds(500);
  // The period of each prober aimed at a guessed port, and the pause between their starts.
  Duration guessedPeriod = std::chrono::seconds(2);
  Duration guessedStagger = std::chrono::milliseconds(10);
  // The pause between two answers to one received probe.
  Duration answerPeriod = std::chrono::seconds(1);
  // Answerers running at once, one per sender at most; probes beyond it go unanswered, so
  // that a flood of probes cannot pile up tasks (a real visitor probes from one port).
  int maxAnswerers = 1024;
  // How long the punched socket waits for the visitor's KCP session before it is released.
  Duration visitorWait = std::chrono::seconds(60);
  // Setups (and the visitors' sessions they bring up) one tunnel session runs at once; a
  // request beyond it is dropped, so that a server cannot pile up sockets and tasks.
  int maxSetups = 32;

  // The visitor's multiplexer: its unanswered-ping threshold (the session's disconnect time)
  // and its intervals.
  int disconnectTime = 60;
  mux::MuxOptions mux;
};

}  // namespace vex
