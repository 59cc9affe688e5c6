// The headless client's run: the application's logging and the supervisor's run loops with
// their traffic report and the network watch, stopped by a signal. Run-log lines are also printed
// on standard output.
#include "cli/run_command.hpp"

#include "app/client_log_store.hpp"
#include "app/init_app_logger.hpp"
#include "app/platform/network_watch.hpp"
#include "app/profile_store.hpp"
#include "app/run_log.hpp"
#include "app/supervisor.hpp"
#include "cli/traffic_report.hpp"
#include "common/engine.hpp"
#include "common/version.hpp"

#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <future>
#include <map>

namespace vex {
namespace {

// The pins of profiles given on the command line: what --fingerprint gave. One adopted on
// first use stays with its run only; the run log shows it.
class GivenPins final : public CertificatePins {
 public:
  explicit GivenPins(const std::vector<ShortClient>& profiles) {
    for (const auto& p : profiles) given_[clientIdOf(p)] = p.CertFingerprint;
  }
  std::string pinnedCertificate(const std::string& clientId) override {
    const auto it = given_.find(clientId);
    return it == given_.end() ? std::string() : it->second;
  }
  void pinCertificate(const std::string&, const std::string&) override {}

 private:
  std::map<std::string, std::string> given_;
};

int runUntilStopped(const std::vector<ShortClient>& profiles,
                    const std::shared_ptr<Supervisor>& supervisor, CertificatePins& pins) {
  mirrorRunLog([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  initAppLogger();
  appendRunMessage("info", "vxc " + std::string(kAppVersion) + " (core " +
                               std::string(kCoreVersion) + "), running " +
                               std::to_string(profiles.size()) + " profile(s)");

  supervisor->keepCertificatePinsIn(&pins);
  for (const auto& p : profiles) supervisor->ToggleClient(p.Name, p.Addr, p.Key, p.TLS, true);
  auto report = TrafficReport::Start(supervisor, profiles);
  auto network = platform::watchNetworkChanges([supervisor] { supervisor->NetworkChanged(); });

  std::promise<void> stopped;
  asio::signal_set signals(engine().context(), SIGINT, SIGTERM);
  signals.async_wait([&stopped](const error_code& ec, int) {
    if (!ec) stopped.set_value();
  });
  stopped.get_future().wait();
  report->Stop();
  network.reset();

  for (const auto& p : profiles) supervisor->ToggleClient(p.Name, p.Addr, p.Key, p.TLS, false);
  appendRunMessage("info", "stopped");
  closeAllLogStores();
  // The sessions' connections close with the process; the engine's threads are stopped first
  // so that none is still writing while the process ends.
  engine().stop();
  supervisor->keepCertificatePinsIn(nullptr);
  return 0;
}

}  // namespace

int runProfiles(const std::vector<ShortClient>& profiles) {
  auto supervisor = Supervisor::Create({});
  GivenPins pins(profiles);
  return runUntilStopped(profiles, supervisor, pins);
}

int runStoredProfiles() {
  auto supervisor = Supervisor::Create({});
  ProfileStore store(supervisor);
  store.loadShortcuts();
  return runUntilStopped(store.snapshotShortcuts(), supervisor, store);
}

}  // namespace vex
