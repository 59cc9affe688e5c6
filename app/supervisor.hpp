// The client supervisor: starts and stops the tunnel client of each profile and keeps the
// tables from which the views learn each profile's state. A started profile gets a run loop
// (session after session, 5 seconds apart, until stopped) and each session a monitor that
// records whether it holds its server connection.
#pragma once

#include "app/app_log.hpp"
#include "app/certificate_pins.hpp"
#include "app/client_log_store.hpp"
#include "app/failure_reason.hpp"
#include "app/session.hpp"
#include "app/short_client.hpp"
#include "app/traffic_stats.hpp"
#include "app/trpc_logger.hpp"
#include "common/async/one_shot_event.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vex {

inline constexpr std::string_view kFailedToConnect = "连接服务器失败，正在重新连接...";
inline constexpr std::string_view kConnectionLost = "连接已断开，正在重新连接...";

// An app-log record's attributes, in order.
using AppLogAttributes = std::vector<LogAttr>;

struct SupervisorOptions {
  std::chrono::steady_clock::duration pauseBetweenSessions = std::chrono::seconds(5);
  std::chrono::steady_clock::duration monitorTick = std::chrono::milliseconds(100);
  std::chrono::steady_clock::duration firstConnectionLimit = std::chrono::seconds(5);
  // How often a running profile's traffic is summed and its rates worked out.
  std::chrono::steady_clock::duration trafficSample = std::chrono::seconds(1);
  // Makes a session for a profile.
  std::function<SessionPtr(const SessionTarget&, LoggerPtr)> newSession =
      [](const SessionTarget& target, LoggerPtr logger) {
        return newTunnelSession(target, std::move(logger));
      };
  // The logger a profile's sessions write through (default: its log store and the run log).
  std::function<LoggerPtr(const std::string& clientId)> sessionLogger =
      [](const std::string& clientId) -> LoggerPtr {
    return std::make_shared<trpcLogger>(getClientLogStore(clientId));
  };
  // Writes an INFO record of the app log (default: the process-wide app log).
  std::function<void(std::string_view message, const AppLogAttributes&)> appLogInfo =
      [](std::string_view message, const AppLogAttributes& attributes) {
        appLog().write(AppLevel::Info, message, attributes);
      };
};

// A profile's live state, as the snapshot of the profile list shows it.
struct LiveState {
  bool Running = false;
  std::string Status = "stopped";
  std::string Error;
  // Why the profile is not connected: its last failed dial, while it runs unconnected.
  FailureKind Failure = FailureKind::none;
  // While running: bytes, rates and streams as last sampled, and the time since connected.
  TrafficSnapshot Traffic;
  // The fingerprint the server presented instead of the pinned one, until a connection passes.
  std::string NewCertFingerprint;
};

// Its tasks hold it (shared_from_this), so it lives until its last run loop has cleaned up.
class Supervisor : public std::enable_shared_from_this<Supervisor> {
  struct Private {};

 public:
  static std::shared_ptr<Supervisor> Create(SupervisorOptions options);
  Supervisor(Private, SupervisorOptions options);
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Starts (run = true) or stops the profile's client. Never fails. `name` serves only the
  // app-log record.
  void ToggleClient(const std::string& name, const std::string& addr, const std::string& key,
                    bool tls, bool run);

  bool IsRunning(const std::string& clientId);

  // The network changed (an address or a default route came or went, or the machine woke):
  // every current session checks its path, and one whose path is gone ends, so that its run
  // loop reconnects without waiting for the keep-alive.
  void NetworkChanged();

  // Stops the profile's client and forgets every state entry of it.
  void Forget(const std::string& clientId);

  // Where runs read and keep their profiles' certificate pins, from the next run on; null (the
  // default) keeps a pin adopted on first use only for the run. Calls into `pins` are made
  // under pinsMu, which comes before storeMu in the lock order, so the owner may take this back
  // (null) before `pins` goes away while a run is pinning.
  void keepCertificatePinsIn(CertificatePins* pins);

  // The live state of each id, taking clientsMu and then statusMu. A caller that also holds
  // storeMu takes it first.
  std::vector<LiveState> liveStates(const std::vector<std::string>& clientIds);

 private:
  struct Run;  // one started run of a profile, known by its stop trigger

  asio::awaitable<void> runLoop(std::shared_ptr<Run> run, std::string clientId,
                                SessionTarget target);
  asio::awaitable<void> monitorFirstConnection(std::shared_ptr<Run> run, std::string clientId,
                                               SessionPtr session,
                                               std::shared_ptr<OneShotEvent> passEnded);
  asio::awaitable<void> sampleTraffic(std::shared_ptr<Run> run, std::string clientId);
  asio::awaitable<void> closeOnStop(std::shared_ptr<Run> run, SessionPtr session,
                                    std::shared_ptr<OneShotEvent> passEnded);
  void stopLocked(const std::string& clientId);
  void forgetStatusLocked(const std::string& clientId);
  // Runs `change` under clientsMu and statusMu when `run` is still the profile's current run,
  // so that a run that was stopped never writes over the state of the run that followed it.
  void updateIfCurrent(const std::string& clientId, const std::shared_ptr<Run>& run,
                       const std::function<void()>& change);
  void appLog(std::string_view message, const AppLogAttributes& attributes) const;
  // The run's pin, seeded from the pins kept for the profile: a key adopted on first use is
  // logged and kept, another key presented later is shown as the profile's state.
  CertificatePinPtr pinFor(const std::shared_ptr<Run>& run, const std::string& clientId,
                           const LoggerPtr& logger);

  const SupervisorOptions options_;

  std::mutex pinsMu_;
  CertificatePins* pins_ = nullptr;  // guarded by pinsMu_

  std::mutex clientsMu_;
  std::map<std::string, std::shared_ptr<Run>> clientCancels_;
  std::map<std::string, SessionPtr> clientSessions_;

  std::mutex statusMu_;
  std::map<std::string, bool> clientConnected_;
  std::map<std::string, bool> firstConnectionSettled_;
  std::map<std::string, std::string> clientErrors_;
  std::map<std::string, FailureKind> clientFailures_;  // the last dial failure of a running profile
  std::map<std::string, TrafficSnapshot> clientTraffic_;  // the last sample of a running profile
  std::map<std::string, std::chrono::steady_clock::time_point> clientConnectedSince_;
  std::map<std::string, std::string> certificateRefused_;  // id -> the fingerprint presented
};

}  // namespace vex
