// Probers and answerers of hole punching.
#include "client/p2p/probers.hpp"

#include "client/p2p/ports.hpp"
#include "client/p2p/words.hpp"
#include "common/addr_text.hpp"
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

constexpr int kGuessedPorts = 51;
constexpr int kAnswers = 20;

// Waits `period`; false when `stop` fired first. (Its result is stored before it is tested:
// GCC 12 mishandles a coroutine awaited directly in a while condition.)
asio::awaitable<bool> tick(Duration period, const ProbeStop& stop) {
  asio::steady_timer timer(co_await asio::this_coro::executor, period);
  auto outcome = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           stop->async_wait(asio::as_tuple(asio::use_awaitable)));
  co_return outcome.index() == 0 && !stop->Fired();
}

asio::awaitable<void> probeEvery(UdpSocketPtr socket, udp::endpoint target, Duration period,
                                 ProbeStop stop) {
  for (;;) {
    const bool due = co_await tick(period, stop);
    if (!due) co_return;
    Error failed = co_await sendTo(*socket, asio::buffer(p2pwords::kProbe), target);
    if (failed) co_return;
  }
}

// Host and port as one address text, without the range check of a real port: a guessed
// port beyond the valid range gives an address that does not resolve.
std::string addressOf(const std::string& host, int port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

asio::awaitable<void> probeGuessedPort(UdpSocketPtr socket, std::string target, Duration period,
                                       ProbeStop stop) {
  logs::Trace("try send test packet to target %s", target);
  auto resolved = co_await resolveUdpAddr(target);
  if (!resolved) co_return;
  co_await probeEvery(std::move(socket), *resolved, period, std::move(stop));
}

}  // namespace

asio::awaitable<void> probePredictedPort(UdpSocketPtr socket, std::string r2, int step,
                                         Duration period, ProbeStop stop) {
  auto target = getNextAddr(r2, step);
  if (!target) co_return;
  auto resolved = co_await resolveUdpAddr(*target);
  if (!resolved) co_return;
  logs::Trace("try send test packet to target %s", *target);
  co_await probeEvery(std::move(socket), *resolved, period, std::move(stop));
}

asio::awaitable<void> probeGuessedPorts(UdpSocketPtr socket, std::string r1, std::string r2,
                                        int step, Duration period, Duration stagger,
                                        ProbeStop stop) {
  const std::string ip = GetIpByAddr(r1);
  const int p2 = GetPortByAddr(r2);
  std::vector<int> ports = getRandomPortArr(p2, p2 + 50 * step);
  const auto executor = co_await asio::this_coro::executor;
  for (int i = 0; i < kGuessedPorts && i < static_cast<int>(ports.size()); ++i) {
    auto prober = [socket, target = addressOf(ip, ports[i]), period, stop]() {
      return probeGuessedPort(socket, target, period, stop);
    };
    asio::co_spawn(executor, std::move(prober), onTaskEnd);
    // Once a probe has got through, the remaining ports are not worth a prober.
    const bool goOn = co_await tick(stagger, stop);
    if (!goOn) co_return;
  }
}

asio::awaitable<void> answerProbe(UdpSocketPtr socket, udp::endpoint sender, Duration period,
                                  AnswererCount running) {
  struct Leaving {
    AnswererCount running;
    ~Leaving() { --*running; }
  } leaving{std::move(running)};
  const std::string senderText = udpAddrText(sender);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int i = 0; i < kAnswers; ++i) {
    logs::Trace("try send receive success packet to target %s", senderText);
    Error failed = co_await sendTo(*socket, asio::buffer(p2pwords::kProbeSeen), sender);
    if (failed) co_return;
    timer.expires_after(period);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace vex
