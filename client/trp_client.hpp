// TRPClient: one tunnel client session for one profile. It holds the signal connection,
// answers the server's control words, serves the streams the server opens through the
// tunnel multiplexer, and ends as a whole when either connection is lost. A session runs
// once; the supervisor creates a new one for the next try.
#pragma once

#include "client/bridge.hpp"
#include "client/logger.hpp"
#include "client/p2p/options.hpp"
#include "client/stream_gate.hpp"
#include "common/async/notifier.hpp"
#include "common/async/one_shot_event.hpp"
#include "common/local_addr.hpp"
#include "mux/mux.hpp"
#include "relay/traffic.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vex {

struct TRPClientOptions {
  // The pause between two attempts at the signal connection.
  std::chrono::steady_clock::duration retryPause = std::chrono::seconds(5);
  // The period of the watchdog that notices a closed tunnel multiplexer.
  std::chrono::steady_clock::duration watchdogPeriod = std::chrono::seconds(5);
  BridgeOptions bridge;
  mux::MuxOptions mux;
  LocalAddrOptions localAddr;
  // Peer-to-peer setups; their multiplexers take the session's disconnect time.
  P2POptions p2p;
  // Told of every failed bridge dial (signal or tunnel connection), with the dial's error, so
  // that an owner can show why the session is not connected. Called on the session's task.
  std::function<void(const Error&)> onDialFailure;
  // Counts the tunnel's streams and relayed bytes when given.
  TrafficMeterPtr traffic;
  // The bounds on streams not relaying yet, for the tunnel and the visitors together.
  StreamLimits streams;
};

class TRPClient : public std::enable_shared_from_this<TRPClient> {
  struct Private {};

 public:
  static std::shared_ptr<TRPClient> Create(std::string svrAddr, std::string vKey, bool tls,
                                           int disconnectTime, LoggerPtr logger,
                                           TRPClientOptions options = {});
  TRPClient(Private, std::string svrAddr, std::string vKey, bool tls, int disconnectTime,
            LoggerPtr logger, TRPClientOptions options);

  // Runs the session on the calling task: connects (retrying after each failure until the
  // session is closed), then serves until the signal loop ends.
  asio::awaitable<void> Start();

  // Closes the session; only the first call acts. Any task, any time. A session its owner
  // closed ends quietly: the failed reads that the close causes are not failures to report.
  void Close();

  bool IsConnected() const noexcept { return connected_.load(); }

  // After a network change: when the system would no longer route to the server from the
  // bridge connections' own local addresses, the session is closed at once instead of waiting
  // for the keep-alive to notice; a session pausing after a dial that never left this machine
  // (no route) tries again at once. Sends nothing itself; any thread.
  void ProbePath();

 private:
  asio::awaitable<void> handleMain(ConnPtr signal);
  asio::awaitable<void> answerLocalIps(Conn& signal);
  // False when the request could not be read and the signal loop must end.
  asio::awaitable<bool> takePeerToPeerRequest(Conn& signal);
  asio::awaitable<void> newChan();
  asio::awaitable<void> ping();
  // The session ends itself after a failure of its own (which its task has logged).
  void endSession();
  void closing();

  const std::string svrAddr;
  const std::string vKey;
  const bool tls_;
  const int disconnectTime;
  const SessionLog log_;
  const TRPClientOptions options_;
  // Declared before the connections, so that when the session goes its multiplexer is
  // released before the gate gives the freed memory back.
  const StreamGatePtr gate_;
  // Peer-to-peer setups running now, shared with their tasks, which count themselves out.
  const std::shared_ptr<std::atomic<int>> p2pSetups_ = std::make_shared<std::atomic<int>>(0);

  // Each is stored once by one task and read by others; after storing one, its task checks
  // the stop flag, and closing() sets the stop flag before it reads them, so a connection
  // that arrives while the session closes is always closed by one side or the other.
  std::atomic<std::shared_ptr<Conn>> signal_;
  std::atomic<std::shared_ptr<mux::Mux>> tunnel_;

  OneShotEvent closeCh_;
  Notifier networkChanged_;  // ends a retry pause after a dial that failed for want of a route
  std::once_flag once_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closedByOwner_{false};
  std::atomic<bool> connected_{false};
};

}  // namespace vex
