// The probing phase of hole punching: probers go out while this task listens for the
// visitor's probes and answers.
#include "client/p2p/probe.hpp"

#include "client/p2p/ports.hpp"
#include "client/p2p/probe_peers.hpp"
#include "client/p2p/probers.hpp"
#include "client/p2p/words.hpp"
#include "common/engine.hpp"
#include "common/logs.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace vex {
namespace {

// Finds a working UDP path to the visitor. The port step between three replies yields the targets,
// probers aimed at them are spawned on this task's executor, and this task then reads datagrams
// until an accepted answer arrives or silence lasts too long. The probers share one stop event,
// which is fired before each return, while ProbePeers decides which senders get an answerer and
// whose answers count. On success the result is the endpoint the answer came from, not the one
// predicted.
constexpr int kPathWorksAnswers = 20;

struct ResolvedReplies {
  std::vector<asio::ip::address> hosts;  // of the replies that resolve
  ProbeTargets targets;                  // none unless replies 1 and 2 both resolve
};

asio::awaitable<ResolvedReplies> resolveReplies(const std::array<std::string, 3>& replies,
                                                int step) {
  std::array<std::optional<udp::endpoint>, 3> resolved;
  ResolvedReplies out;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    auto endpoint = co_await resolveUdpAddr(replies[i]);
    // A reply that does not resolve leaves its slot empty, so the indexes used below still match
    // the replies.
    if (!endpoint) continue;
    resolved[i] = *endpoint;
    out.hosts.push_back(endpoint->address());
  }
  if (resolved[1] && resolved[2]) out.targets = probeTargets(*resolved[1], *resolved[2], step);
  co_return out;
}

}  // namespace

asio::awaitable<Result<udp::endpoint>> sendP2PTestMsg(UdpSocketPtr socket, std::string r0,
                                                      std::string r1, std::string r2,
                                                      P2POptions options) {
  // r2 is the format text here, so the other two replies show as its extra arguments.
  logs::Trace(r2, r1, r0);
  auto stop = std::make_shared<OneShotEvent>();
  // Ports 5000, 5002 and 5005 have gaps of 2 and 3 and give 2; 5005, 5002 and 5000 give -2.
  auto step = getAddrInterval(r0, r1, r2);
  if (!step) {
    stop->Fire();
    co_return step.error();
  }
  // The strings are moved away here, so the step has to be computed before this.
  const std::array<std::string, 3> replies{std::move(r0), std::move(r1), std::move(r2)};
  ResolvedReplies visitor = co_await resolveReplies(replies, *step);
  auto peers =
      std::make_shared<ProbePeers>(std::move(visitor.hosts), visitor.targets, options.maxAnswerers);

  // Every sender shares this task's strand, so the socket is never used from two threads.
  const auto executor = co_await asio::this_coro::executor;
  if (visitor.targets.predicted) {
    auto predicted = [socket, target = *visitor.targets.predicted, period = options.predictedPeriod,
                      stop]() { return probeTarget(socket, target, period, stop); };
    asio::co_spawn(executor, std::move(predicted), onTaskEnd);
  }
  if (!visitor.targets.guessed.empty()) {
    auto guessed = [socket, targets = std::move(visitor.targets.guessed),
                    period = options.guessedPeriod, stagger = options.guessedStagger,
                    stop]() { return probeGuessedPorts(socket, targets, period, stagger, stop); };
    asio::co_spawn(executor, std::move(guessed), onTaskEnd);
  }

  // The room beyond four bytes lets a longer datagram show its different size and be dropped,
  // rather than pass as a truncated word.
  std::array<char, 10> buffer{};
  for (;;) {
    // Renewed for each datagram, even an ignored one, so it bounds silence and not the whole
    // phase: with 10 s, a datagram at 9 s moves the end to 19 s.
    const auto deadline = std::chrono::steady_clock::now() + options.silenceLimit;
    auto datagram = co_await receiveUntil(*socket, asio::buffer(buffer), deadline);
    if (!datagram) {
      stop->Fire();
      co_return Error::Message(
          "connect to the target failed, maybe the nat type is not support p2p");
    }
    if (datagram->size != 4) continue;
    const std::string_view word(buffer.data(), 4);
    const udp::endpoint sender = datagram->sender;
    if (word == p2pwords::kProbe) {
      if (!peers->startAnswerer(sender)) continue;
      // A probe does not end the phase: a separate task answers it while this loop keeps listening
      // for an answer.
      auto answerer = [socket, sender, period = options.answerPeriod, peers]() {
        return answerProbe(socket, sender, period, peers);
      };
      asio::co_spawn(executor, std::move(answerer), onTaskEnd);
      continue;
    }
    const bool answer = word == p2pwords::kPathWorks || word == p2pwords::kProbeSeen;
    if (!answer || !peers->takesAnswerFrom(sender)) continue;
    if (word == p2pwords::kPathWorks) {
      logs::Trace("Remotely Address %s Reply Packet Successfully Received", udpAddrText(sender));
    } else {
      // The sender has only confirmed a probe, so it is told that the path works; datagrams can be
      // lost, hence several copies with no reply awaited.
      for (int i = 0; i < kPathWorksAnswers; ++i) {
        if (Error e = co_await sendTo(*socket, asio::buffer(p2pwords::kPathWorks), sender)) {
          stop->Fire();
          co_return e;
        }
      }
    }
    stop->Fire();
    co_return sender;
  }
}

}  // namespace vex
