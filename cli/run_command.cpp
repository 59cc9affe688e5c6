// The headless client's run: the supervisor's run loops, stopped by a signal.
#include "cli/run_command.hpp"

#include "app/supervisor.hpp"
#include "cli/stdout_logger.hpp"
#include "common/engine.hpp"
#include "common/version.hpp"

#include <boost/asio/signal_set.hpp>

#include <future>

namespace vex {

int runProfiles(const std::vector<ShortClient>& profiles) {
  auto client = std::make_shared<StdoutLogger>("");
  client->Line("vxc " + std::string(kAppVersion) + " (core " + std::string(kCoreVersion) +
               "), running " + std::to_string(profiles.size()) + " profile(s)");

  SupervisorOptions options;
  options.sessionLogger = [](const std::string& clientId) {
    return std::make_shared<StdoutLogger>(clientId);
  };
  auto supervisor = Supervisor::Create(std::move(options));
  for (const auto& p : profiles) supervisor->ToggleClient(p.Name, p.Addr, p.Key, p.TLS, true);

  std::promise<void> stopped;
  asio::signal_set signals(engine().context(), SIGINT, SIGTERM);
  signals.async_wait([&stopped](const error_code& ec, int) {
    if (!ec) stopped.set_value();
  });
  stopped.get_future().wait();

  for (const auto& p : profiles) supervisor->ToggleClient(p.Name, p.Addr, p.Key, p.TLS, false);
  client->Line("stopped");
  // The sessions' connections close with the process; the engine's threads are stopped first
  // so that none is still writing while the process ends.
  engine().stop();
  return 0;
}

}  // namespace vex
