// What the supervisor needs of a tunnel session, so that it can run real sessions and tests can
// run scripted ones.
#pragma once

#include "client/certificate_pin.hpp"
#include "client/logger.hpp"
#include "client/trp_client.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace vex {

class Session {
 public:
  virtual ~Session() = default;
  // Runs the session; returns when it has ended.
  virtual boost::asio::awaitable<void> Start() = 0;
  // Acts once, from any task, however often it is called.
  virtual void Close() = 0;
  // True from the moment the session holds its server connection until it is closed.
  virtual bool IsConnected() const = 0;
  // The error of the session's latest failed bridge dial; none before the first.
  virtual Error LastFailure() const { return {}; }
  // The network changed: a session whose connections can no longer be routed closes itself.
  virtual void ProbePath() {}
};

using SessionPtr = std::shared_ptr<Session>;

struct SessionTarget {
  std::string addr;
  std::string key;
  bool tls = false;
  TrafficMeterPtr traffic;  // the profile run's meter, shared by its sessions; may be null
  // Judges the bridge certificate of every TLS dial of the session; null accepts any.
  CertificatePinPtr pin;
};

// A real tunnel session (TRPClient) with the disconnect time the application uses; `options`
// shortens its pauses in tests.
SessionPtr newTunnelSession(const SessionTarget& target, LoggerPtr logger,
                            TRPClientOptions options = {});

}  // namespace vex
