// Probers and answerers of hole punching.
#include "client/p2p/probers.hpp"

#include "client/p2p/words.hpp"
#include "common/engine.hpp"
#include "common/logs.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vex {
namespace {

using namespace asio::experimental::awaitable_operators;
using Duration = std::chrono::steady_clock::duration;

// Sends the words of the exchange from coroutines that share one socket. Probers repeat a probe
// until `stop` fires or a send fails, and tick paces both their rounds and the staggered start of
// the guessed-port probers, so firing `stop` also ends the launching of more. answerProbe does not
// watch `stop`: it runs to its count or to a failed send, then frees its sender's place in
// ProbePeers.
constexpr int kAnswers = 20;

// Waits `period`; false when `stop` fired first. (Its result is stored before it is tested:
// GCC 12 mishandles a coroutine awaited directly in a while condition.)
asio::awaitable<bool> tick(Duration period, const ProbeStop& stop) {
  asio::steady_timer timer(co_await asio::this_coro::executor, period);
  // The wait that loses is cancelled; as_tuple delivers its error as a value instead of an
  // exception.
  auto outcome = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           stop->async_wait(asio::as_tuple(asio::use_awaitable)));
  // Both waits can be ready at once and the timer be reported as the winner, so `stop` is tested
  // again and takes precedence.
  co_return outcome.index() == 0 && !stop->Fired();
}

}  // namespace

asio::awaitable<void> probeTarget(UdpSocketPtr socket, udp::endpoint target, Duration period,
                                  ProbeStop stop) {
  logs::Trace("try send test packet to target %s", udpAddrText(target));
  for (;;) {
    const bool due = co_await tick(period, stop);
    if (!due) co_return;
    Error failed = co_await sendTo(*socket, asio::buffer(p2pwords::kProbe), target);
    if (failed) co_return;
  }
}

asio::awaitable<void> probeGuessedPorts(UdpSocketPtr socket, std::vector<udp::endpoint> targets,
                                        Duration period, Duration stagger, ProbeStop stop) {
  const auto executor = co_await asio::this_coro::executor;
  for (const udp::endpoint& target : targets) {
    auto prober = [socket, target, period, stop]() {
      return probeTarget(socket, target, period, stop);
    };
    asio::co_spawn(executor, std::move(prober), onTaskEnd);
    // Once a probe has got through, the remaining ports are not worth a prober.
    const bool goOn = co_await tick(stagger, stop);
    if (!goOn) co_return;
  }
}

asio::awaitable<void> answerProbe(UdpSocketPtr socket, udp::endpoint sender, Duration period,
                                  std::shared_ptr<ProbePeers> peers) {
  // The destructor frees the sender's slot on every way out, including a failed send. It refers to
  // parameters, which the coroutine frame keeps alive longer than this local.
  struct Leaving {
    ProbePeers& peers;
    const udp::endpoint& sender;
    ~Leaving() { peers.answererEnded(sender); }
  } leaving{*peers, sender};
  const std::string senderText = udpAddrText(sender);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int i = 0; i < kAnswers; ++i) {
    logs::Trace("try send receive success packet to target %s", senderText);
    Error failed = co_await sendTo(*socket, asio::buffer(p2pwords::kProbeSeen), sender);
    if (failed) co_return;
    // The wait follows the last answer too, so the sender stays in `peers` for about 20 periods
    // and its own answers count for that long.
    timer.expires_after(period);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace vex
