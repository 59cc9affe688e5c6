// The probing phase of hole punching: probers go out while this task listens for the
// visitor's probes and answers.
#include "client/p2p/probe.hpp"

#include "client/p2p/ports.hpp"
#include "client/p2p/probers.hpp"
#include "client/p2p/words.hpp"
#include "common/engine.hpp"
#include "common/logs.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <atomic>
#include <string_view>

namespace vex {
namespace {

constexpr int kPathWorksAnswers = 20;

}  // namespace

asio::awaitable<Result<std::string>> sendP2PTestMsg(UdpSocketPtr socket, std::string r0,
                                                    std::string r1, std::string r2,
                                                    P2POptions options) {
  // r2 is the format text here, so the other two replies show as its extra arguments.
  logs::Trace(r2, r1, r0);
  auto stop = std::make_shared<OneShotEvent>();
  auto step = getAddrInterval(r0, r1, r2);
  if (!step) {
    stop->Fire();
    co_return step.error();
  }
  // Every sender shares this task's strand, so the socket is never used from two threads.
  const auto executor = co_await asio::this_coro::executor;
  auto predicted = [socket, r2, step = *step, period = options.predictedPeriod, stop]() {
    return probePredictedPort(socket, r2, step, period, stop);
  };
  asio::co_spawn(executor, std::move(predicted), onTaskEnd);
  if (*step != 0) {
    auto guessed = [socket, r1, r2, step = *step, period = options.guessedPeriod,
                    stagger = options.guessedStagger, stop]() {
      return probeGuessedPorts(socket, r1, r2, step, period, stagger, stop);
    };
    asio::co_spawn(executor, std::move(guessed), onTaskEnd);
  }

  auto answering = std::make_shared<std::atomic<int>>(0);
  std::array<char, 10> buffer{};
  for (;;) {
    const auto deadline = std::chrono::steady_clock::now() + options.silenceLimit;
    auto datagram = co_await receiveUntil(*socket, asio::buffer(buffer), deadline);
    if (!datagram) {
      stop->Fire();
      co_return Error::Message(
          "connect to the target failed, maybe the nat type is not support p2p");
    }
    if (datagram->size != 4) continue;
    const std::string_view word(buffer.data(), 4);
    const std::string sender = udpAddrText(datagram->sender);
    if (word == p2pwords::kProbe) {
      if (answering->load() >= options.maxAnswerers) continue;
      ++*answering;
      auto answerer = [socket, to = datagram->sender, period = options.answerPeriod, answering]() {
        return answerProbe(socket, to, period, answering);
      };
      asio::co_spawn(executor, std::move(answerer), onTaskEnd);
    } else if (word == p2pwords::kPathWorks) {
      logs::Trace("Remotely Address %s Reply Packet Successfully Received", sender);
      stop->Fire();
      co_return sender;
    } else if (word == p2pwords::kProbeSeen) {
      for (int i = 0; i < kPathWorksAnswers; ++i) {
        if (Error e =
                co_await sendTo(*socket, asio::buffer(p2pwords::kPathWorks), datagram->sender)) {
          stop->Fire();
          co_return e;
        }
      }
      stop->Fire();
      co_return sender;
    }
  }
}

}  // namespace vex
