// The headless supervisor loop.
#include "cli/run_command.hpp"

#include "cli/stdout_logger.hpp"
#include "client/trp_client.hpp"
#include "common/async/one_shot_event.hpp"
#include "common/async/timeout.hpp"
#include "common/engine.hpp"
#include "common/masked_key.hpp"
#include "common/version.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <mutex>

namespace vex {
namespace {

using namespace asio::experimental::awaitable_operators;

constexpr auto kPauseBetweenSessions = std::chrono::seconds(5);
constexpr int kDisconnectTime = 60;

// What the stop signal and the loop share: the stop event and the session to close.
struct Supervision {
  OneShotEvent stopped;
  std::mutex mu;
  std::shared_ptr<TRPClient> current;

  void stop() {
    stopped.Fire();
    std::lock_guard lock(mu);
    if (current) current->Close();
  }
};

asio::awaitable<void> superviseProfile(ShortClient profile, std::shared_ptr<StdoutLogger> logger,
                                       std::shared_ptr<Supervision> supervision) {
  while (!supervision->stopped.Fired()) {
    auto session = TRPClient::Create(profile.Addr, profile.Key, profile.TLS, kDisconnectTime,
                                     logger);
    {
      std::lock_guard lock(supervision->mu);
      supervision->current = session;
    }
    // A stop that came while the session was being made closes it here.
    if (supervision->stopped.Fired()) session->Close();
    co_await session->Start();
    session->Close();
    if (supervision->stopped.Fired()) break;
    logger->Line("session ended; the next one starts in 5 seconds");
    co_await (SleepFor(kPauseBetweenSessions) ||
              supervision->stopped.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
}

}  // namespace

int runProfile(const ShortClient& profile) {
  auto logger = std::make_shared<StdoutLogger>(clientIdOf(profile));
  logger->Line("vxc " + std::string(kAppVersion) + " (core " + std::string(kCoreVersion) +
               "), server " + profile.Addr + ", key " + MaskedKey(profile.Key) +
               (profile.TLS ? ", TLS" : ""));
  auto supervision = std::make_shared<Supervision>();

  asio::signal_set signals(engine().context(), SIGINT, SIGTERM);
  signals.async_wait([supervision](const error_code& ec, int) {
    if (!ec) supervision->stop();
  });

  auto loop = [profile, logger, supervision]() {
    return superviseProfile(profile, logger, supervision);
  };
  asio::co_spawn(engine().newStrand(), std::move(loop), asio::use_future).get();
  logger->Line("stopped");
  return 0;
}

}  // namespace vex
