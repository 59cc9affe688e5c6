// Run loops, monitors and the state tables of running profiles.
#include "app/supervisor.hpp"

#include "app/log_text.hpp"
#include "common/async/timeout.hpp"
#include "common/engine.hpp"
#include "common/masked_key.hpp"
#include "common/version.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vex {

using namespace asio::experimental::awaitable_operators;

// Runs the tunnel client of each started profile. ToggleClient registers a new Run in
// clientCancels_ and spawns runLoop and sampleTraffic for it; runLoop makes one session after
// another and gives each a monitorFirstConnection and a closeOnStop task. These tasks write the
// state tables through updateIfCurrent, which turns down a Run that is no longer the registered
// one, and liveStates reads the tables. Firing a Run's stop ends its tasks. Where both locks are
// held, clientsMu_ is taken before statusMu_.
struct Supervisor::Run {
  OneShotEvent stop;
  const TrafficMeterPtr traffic = std::make_shared<TrafficMeter>();  // across its sessions
};

namespace {

// With as_tuple a wait hands back its error code as a value instead of throwing, so whichever wait
// ends first decides a || expression, even one that ends with an error.
constexpr auto kAsValues = asio::as_tuple(asio::use_awaitable);

}  // namespace

// The object must be owned by a shared_ptr, because its tasks call shared_from_this. make_shared
// needs a public constructor, hence the Private argument.
std::shared_ptr<Supervisor> Supervisor::Create(SupervisorOptions options) {
  return std::make_shared<Supervisor>(Private{}, std::move(options));
}

Supervisor::Supervisor(Private, SupervisorOptions options) : options_(std::move(options)) {}

// Calling an empty std::function throws, so without a writer the record is dropped.
void Supervisor::appLog(std::string_view message, const AppLogAttributes& attributes) const {
  if (options_.appLogInfo) options_.appLogInfo(message, attributes);
}

// The check and the start or stop happen under one hold of clientsMu_, so two calls at once cannot
// both start the same profile. Starting a running profile or stopping a stopped one only writes a
// log record.
void Supervisor::ToggleClient(const std::string& name, const std::string& addr,
                              const std::string& key, bool tls, bool run) {
  const ShortClient profile{name, addr, key, tls};
  const std::string clientId = clientIdOf(profile);
  const std::string tag = profileTag(clientId);
  appLog("ToggleClient called",
         {{"id", tag}, {"name", name}, {"addr", addr}, {"tls", tls}, {"runningState", run}});

  std::lock_guard clients(clientsMu_);
  const bool running = clientCancels_.contains(clientId);
  if (run) {
    if (running) {
      appLog("Client already running", {{"id", tag}});
      return;
    }
    appLog("Starting VXC client", {{"id", tag}});
    auto started = std::make_shared<Run>();
    clientCancels_[clientId] = started;
    {
      // Cleared before the tasks are spawned, so that liveStates reports "connecting" without an
      // error or a refused certificate of an earlier run.
      std::lock_guard status(statusMu_);
      clientErrors_.erase(clientId);
      clientConnected_[clientId] = false;
      firstConnectionSettled_.erase(clientId);
      clientFailures_.erase(clientId);
      certificateRefused_.erase(clientId);
    }
    // The run and every session it makes live on the context carrying the fewest sessions,
    // counted there for as long as the run's loop holds its home.
    const Home home = engine().place();
    spawnOn(home.executor(), [self = shared_from_this(), started, clientId, home,
                              target = SessionTarget{addr, key, tls, started->traffic}]() {
      return self->runLoop(started, clientId, target);
    });
    // The sampler runs on the same executor but does not capture `home`, so it does not keep the
    // run counted on its context.
    spawnOn(home.executor(), [self = shared_from_this(), started, clientId]() {
      return self->sampleTraffic(started, clientId);
    });
    return;
  }
  if (!running) {
    appLog("Client not running, nothing to stop", {{"id", tag}});
    return;
  }
  appLog("Stopping VXC client", {{"id", tag}});
  stopLocked(clientId);
}

// The caller holds clientsMu_. Taking the Run out of clientCancels_ before clearing the tables
// matters: from then on updateIfCurrent refuses late writes of its tasks, so the cleared entries
// stay cleared.
void Supervisor::stopLocked(const std::string& clientId) {
  if (auto it = clientCancels_.find(clientId); it != clientCancels_.end()) {
    it->second->stop.Fire();
    clientCancels_.erase(it);
  }
  {
    std::lock_guard status(statusMu_);
    forgetStatusLocked(clientId);
  }
  // There is no entry before the first session is registered, and an ended session stays here
  // during the pause between sessions. Close can therefore reach a session that has ended or that
  // closeOnStop closes as well.
  if (auto it = clientSessions_.find(clientId); it != clientSessions_.end()) {
    it->second->Close();
    clientSessions_.erase(it);
  }
}

// The caller holds statusMu_. A new per-profile state table must be erased here too, or its entry
// would outlive the run.
void Supervisor::forgetStatusLocked(const std::string& clientId) {
  clientErrors_.erase(clientId);
  clientConnected_.erase(clientId);
  firstConnectionSettled_.erase(clientId);
  clientFailures_.erase(clientId);
  clientTraffic_.erase(clientId);
  clientConnectedSince_.erase(clientId);
  certificateRefused_.erase(clientId);
}

// Calls into the old pointer are made under pinsMu_, so once this returns none is in progress and
// none will follow.
void Supervisor::keepCertificatePinsIn(CertificatePins* pins) {
  std::lock_guard lock(pinsMu_);
  pins_ = pins;
}

// Both events take locks, `pinned` pinsMu_ and `refused` clientsMu_ and then statusMu_, so neither
// may be raised by code that already holds them. The stored pin is read once here; a later change
// to it counts from the next run.
CertificatePinPtr Supervisor::pinFor(const std::shared_ptr<Run>& run, const std::string& clientId,
                                     const LoggerPtr& logger) {
  std::string pinned;
  {
    std::lock_guard lock(pinsMu_);
    if (pins_) pinned = pins_->pinnedCertificate(clientId);
  }
  // Weak: the sessions that hold the pin must not keep the supervisor.
  std::weak_ptr<Supervisor> weak = weak_from_this();
  CertificatePin::Events events;
  events.pinned = [weak, clientId, logger](const std::string& fingerprint) {
    SessionLog(logger).logInfo("pinned the server certificate %s", fingerprint);
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->pinsMu_);
    if (self->pins_) self->pins_->pinCertificate(clientId, fingerprint);
  };
  events.refused = [weak, run, clientId](const std::string& presented) {
    if (auto self = weak.lock()) {
      self->updateIfCurrent(clientId, run,
                            [&] { self->certificateRefused_[clientId] = presented; });
    }
  };
  return std::make_shared<CertificatePin>(std::move(pinned), std::move(events));
}

// True from start to stop, connected or not, unlike LiveState::Running, which is set only while
// connected.
bool Supervisor::IsRunning(const std::string& clientId) {
  std::lock_guard clients(clientsMu_);
  return clientCancels_.contains(clientId);
}

void Supervisor::NetworkChanged() {
  std::lock_guard clients(clientsMu_);
  // ProbePath runs under clientsMu_, so it must not wait for anything that calls updateIfCurrent.
  for (const auto& [id, session] : clientSessions_) session->ProbePath();
}

// Works for a profile that is not running too: stopLocked skips what it does not find.
void Supervisor::Forget(const std::string& clientId) {
  std::lock_guard clients(clientsMu_);
  stopLocked(clientId);
}

// Compares Run pointers, not ids: after a stop and a new start the id is registered again but with
// another Run, and the old run's change is dropped. clientsMu_ stays held during `change`, so no
// stop can slip in after the check; `change` itself must not take either lock.
void Supervisor::updateIfCurrent(const std::string& clientId, const std::shared_ptr<Run>& run,
                                 const std::function<void()>& change) {
  std::lock_guard clients(clientsMu_);
  const auto it = clientCancels_.find(clientId);
  if (it == clientCancels_.end() || it->second != run) return;
  std::lock_guard status(statusMu_);
  change();
}

// Gives one state per id, in the order asked for; an id without a registered run keeps the
// defaults, "stopped" and -1 connected seconds.
std::vector<LiveState> Supervisor::liveStates(const std::vector<std::string>& clientIds) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard clients(clientsMu_);
  std::lock_guard status(statusMu_);
  std::vector<LiveState> states;
  states.reserve(clientIds.size());
  for (const auto& id : clientIds) {
    LiveState state;
    if (clientCancels_.contains(id)) {
      if (auto t = clientTraffic_.find(id); t != clientTraffic_.end()) state.Traffic = t->second;
      // The samples carry no connection time, so it is worked out here at each call from the
      // moment the monitor recorded.
      if (auto since = clientConnectedSince_.find(id); since != clientConnectedSince_.end()) {
        state.Traffic.connectedSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - since->second).count();
      }
      if (auto c = clientConnected_.find(id); c != clientConnected_.end() && c->second) {
        state.Running = true;
        state.Status = "connected";
      } else {
        state.Status = "connecting";
        if (auto f = clientFailures_.find(id); f != clientFailures_.end())
          state.Failure = f->second;
        // The error text is held back until the run has connected once or a session has reached
        // firstConnectionLimit; until then the view shows plain "connecting".
        if (firstConnectionSettled_.contains(id)) {
          if (auto e = clientErrors_.find(id); e != clientErrors_.end()) state.Error = e->second;
        }
        if (auto r = certificateRefused_.find(id); r != certificateRefused_.end())
          state.NewCertFingerprint = r->second;
      }
    }
    states.push_back(std::move(state));
  }
  return states;
}

// The arguments are taken by value because the coroutine outlives the call that made it. Each pass
// makes a session, waits for its end and then pauses, until the run is stopped.
asio::awaitable<void> Supervisor::runLoop(std::shared_ptr<Run> run, std::string clientId,
                                          SessionTarget target) {
  LoggerPtr logger = options_.sessionLogger ? options_.sessionLogger(clientId) : nullptr;
  const SessionLog log(logger);
  log.logInfo("the version of client is %s, the core version of client is %s,tls enable is %t",
              std::string(kAppVersion), std::string(kCoreVersion), target.tls);
  log.logInfo("start vkey:%s", MaskedKey(target.key));
  // One pin serves all sessions of the run, so a key adopted in the first session also binds the
  // later ones.
  if (target.tls) target.pin = pinFor(run, clientId, logger);

  const auto executor = co_await asio::this_coro::executor;
  while (!run->stop.Fired()) {
    updateIfCurrent(clientId, run, [&] { clientConnected_[clientId] = false; });
    SessionPtr session = options_.newSession(target, logger);
    bool current = false;
    {
      // The check and the registration share one lock hold: a stop either comes first and is seen
      // here, or comes later and finds the session in the table to close it.
      std::lock_guard clients(clientsMu_);
      const auto it = clientCancels_.find(clientId);
      current = it != clientCancels_.end() && it->second == run;
      if (current) clientSessions_[clientId] = session;
    }
    if (!current) {  // stopped (and perhaps started anew) while the session was made
      session->Close();
      break;
    }

    // The monitor and the closing task belong to this pass: once the session has ended and
    // the monitor has reported it, they have nothing more to do.
    auto passEnded = std::make_shared<OneShotEvent>();
    spawnOn(executor, [self = shared_from_this(), run, clientId, session, passEnded]() {
      return self->monitorFirstConnection(run, clientId, session, passEnded);
    });
    spawnOn(executor, [self = shared_from_this(), run, session, passEnded]() {
      return self->closeOnStop(run, session, passEnded);
    });
    co_await session->Start();
    passEnded->Fire();

    // A stop cuts the pause short; the loop condition then ends the run.
    co_await (SleepFor(options_.pauseBetweenSessions) || run->stop.async_wait(kAsValues));
  }

  // Clean-up: only this run's own entries; a run started after it keeps its state.
  std::lock_guard clients(clientsMu_);
  // The loop is left only after stopLocked took this run out of clientCancels_, so the id is now
  // either absent or registered for a newer run. Only in the first case may the entries be
  // removed.
  const auto it = clientCancels_.find(clientId);
  const bool newerRun = it != clientCancels_.end() && it->second != run;
  if (!newerRun) {
    std::lock_guard status(statusMu_);
    forgetStatusLocked(clientId);
  }
  if (auto s = clientSessions_.find(clientId); s != clientSessions_.end() && !newerRun) {
    s->second->Close();
    clientSessions_.erase(s);
  }
}

// `rate` lives as long as the run and the meter spans its sessions, so a reconnect does not reset
// the totals. The first sample comes after one trafficSample interval and has zero rates.
asio::awaitable<void> Supervisor::sampleTraffic(std::shared_ptr<Run> run, std::string clientId) {
  TrafficRate rate;
  for (;;) {
    auto woken = co_await (SleepFor(options_.trafficSample) || run->stop.async_wait(kAsValues));
    // Index 1 is the second operand, the stop.
    if (woken.index() == 1) co_return;
    TrafficSnapshot sampled = rate.sample(run->traffic->totals(), std::chrono::steady_clock::now());
    updateIfCurrent(clientId, run, [&] { clientTraffic_[clientId] = sampled; });
  }
}

asio::awaitable<void> Supervisor::closeOnStop(std::shared_ptr<Run> run, SessionPtr session,
                                              std::shared_ptr<OneShotEvent> passEnded) {
  auto ended = co_await (run->stop.async_wait(kAsValues) || passEnded->async_wait(kAsValues));
  // Index 0 is the stop; with index 1 the session has ended by itself and needs no closing.
  if (ended.index() == 0) session->Close();
}

// Looks at the session every monitorTick and writes only when something changed since the last
// look. With a 100 ms tick, a connection made after 2 s is recorded at the next tick, and a later
// loss once, not at each tick after it.
asio::awaitable<void> Supervisor::monitorFirstConnection(std::shared_ptr<Run> run,
                                                         std::string clientId, SessionPtr session,
                                                         std::shared_ptr<OneShotEvent> passEnded) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer ticker(executor);
  const auto limit = std::chrono::steady_clock::now() + options_.firstConnectionLimit;
  bool seen = false;
  bool timerDone = false;
  bool last = false;
  FailureKind failure = FailureKind::none;  // as this monitor last recorded it
  while (!last) {
    ticker.expires_after(options_.monitorTick);
    auto woken = co_await (run->stop.async_wait(kAsValues) || ticker.async_wait(kAsValues) ||
                           passEnded->async_wait(kAsValues));
    // After a stop the tables are already cleared or belong to a newer run, so nothing more is
    // reported.
    if (woken.index() == 0) co_return;
    // When the pass has ended, one last look reports a connection that was lost at its end.
    last = woken.index() == 2;

    // Checked once per session, before the connection is looked at. If the session comes up just
    // at the limit, the branch below erases this error in the same pass.
    if (!timerDone && std::chrono::steady_clock::now() >= limit) {
      timerDone = true;
      if (!seen) {
        updateIfCurrent(clientId, run, [&] {
          firstConnectionSettled_[clientId] = true;
          clientConnected_[clientId] = false;
          clientErrors_[clientId] = std::string(kFailedToConnect);
        });
      }
    }
    // A session that has not failed yet leaves the profile's last reason as it was.
    if (const FailureKind now = classifyFailure(session->LastFailure());
        now != FailureKind::none && now != failure) {
      // Remembering the kind keeps the same failure from being written at each tick, and from
      // coming back after a connection has cleared it.
      failure = now;
      updateIfCurrent(clientId, run, [&] { clientFailures_[clientId] = now; });
    }
    const bool connected = session->IsConnected();
    if (connected && !seen) {
      updateIfCurrent(clientId, run, [&] {
        firstConnectionSettled_[clientId] = true;
        clientConnected_[clientId] = true;
        clientErrors_.erase(clientId);
        clientFailures_.erase(clientId);
        clientConnectedSince_[clientId] = std::chrono::steady_clock::now();
        certificateRefused_.erase(clientId);
      });
    } else if (!connected && seen) {
      // firstConnectionSettled_ stays set, so liveStates shows the loss at once.
      updateIfCurrent(clientId, run, [&] {
        clientConnected_[clientId] = false;
        clientErrors_[clientId] = std::string(kConnectionLost);
        clientConnectedSince_.erase(clientId);
      });
    }
    seen = connected;
  }
}

}  // namespace vex
