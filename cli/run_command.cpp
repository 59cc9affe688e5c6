// The headless client's run: the application's logging and the supervisor's run loops with
// their traffic report and the network watch, stopped by a signal. Run-log lines are also printed
// on standard output.
#include "cli/run_command.hpp"

#include "app/client_log_store.hpp"
#include "app/init_app_logger.hpp"
#include "app/platform/network_watch.hpp"
#include "app/run_log.hpp"
#include "app/supervisor.hpp"
#include "cli/traffic_report.hpp"
#include "common/engine.hpp"
#include "common/version.hpp"

#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <future>

namespace vex {

int runProfiles(const std::vector<ShortClient>& profiles) {
  mirrorRunLog([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  initAppLogger();
  appendRunMessage("info", "vxc " + std::string(kAppVersion) + " (core " +
                               std::string(kCoreVersion) + "), running " +
                               std::to_string(profiles.size()) + " profile(s)");

  auto supervisor = Supervisor::Create({});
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
  return 0;
}

}  // namespace vex
