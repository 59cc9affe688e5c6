// The session: connect loop, signal loop, tunnel task, watchdog and the once-only close.
#include "client/trp_client.hpp"

#include "client/p2p/request.hpp"
#include "client/tunnel_stream.hpp"
#include "common/addr_text.hpp"
#include "common/async/timeout.hpp"
#include "common/engine.hpp"
#include "conn/path_check.hpp"
#include "conn/words.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vex {

using namespace asio::experimental::awaitable_operators;

namespace {

// Failures of a dial that never left this machine: the server saw nothing of the attempt.
bool failedForWantOfRoute(const Error& e) {
  const error_code& code = e.code();
  return code == asio::error::network_unreachable || code == asio::error::host_unreachable ||
         code == boost::system::errc::address_not_available;
}

}  // namespace

std::shared_ptr<TRPClient> TRPClient::Create(std::string svrAddr, std::string vKey, bool tls,
                                             int disconnectTime, LoggerPtr logger,
                                             TRPClientOptions options) {
  return std::make_shared<TRPClient>(Private{}, std::move(svrAddr), std::move(vKey), tls,
                                     disconnectTime, std::move(logger), std::move(options));
}

TRPClient::TRPClient(Private, std::string svrAddr, std::string vKey, bool tls, int disconnectTime,
                     LoggerPtr logger, TRPClientOptions options)
    : svrAddr(std::move(svrAddr)),
      vKey(std::move(vKey)),
      tls_(tls),
      disconnectTime(disconnectTime),
      log_(std::move(logger)),
      options_(std::move(options)),
      gate_(StreamGate::Make(options_.streams, log_)) {}

asio::awaitable<void> TRPClient::Start() {
  auto self = shared_from_this();
  const auto executor = co_await asio::this_coro::executor;
  while (!stop_.load()) {
    connected_.store(false);
    auto signal = co_await NewConn(svrAddr, vKey, std::string(words::kMain), tls_, options_.bridge);
    if (!signal) {
      if (options_.onDialFailure) options_.onDialFailure(signal.error());
      log_.logError("The connection server failed and will be reconnected in five seconds, error",
                    signal.error().message());
      // The pause is not cut short by Close; the stop flag is looked at when it ends. A dial
      // that found no route reached nobody, so a network change may end the pause early.
      if (failedForWantOfRoute(signal.error())) {
        co_await (SleepFor(options_.retryPause) ||
                  networkChanged_.async_wait(asio::as_tuple(asio::use_awaitable)));
      } else {
        co_await SleepFor(options_.retryPause);
      }
      continue;
    }
    log_.logInfo("Successful connection with server %s", svrAddr);
    spawnOn(executor, [self] { return self->ping(); });
    signal_.store(signal.value());
    if (stop_.load()) {
      // Closed between the dial and the store: closing() may not have seen the connection.
      signal.value()->Close();
      co_return;
    }
    spawnOn(executor, [self] { return self->newChan(); });
    connected_.store(true);
    if (stop_.load()) connected_.store(false);
    co_await handleMain(signal.value());
    co_return;
  }
}

asio::awaitable<void> TRPClient::handleMain(ConnPtr signal) {
  for (;;) {
    auto word = co_await signal->ReadFlag();
    if (!word) {
      if (!closedByOwner_.load()) {
        log_.logError("Accept server data error %s, end this service", word.error().message());
      }
      break;
    }
    if (*word == words::kReportIps) {
      co_await answerLocalIps(*signal);
    } else if (*word == words::kPeerToPeer) {
      if (!co_await takePeerToPeerRequest(*signal)) break;
    }
    // Any other word is not for this client and is skipped.
  }
  endSession();
}

asio::awaitable<void> TRPClient::answerLocalIps(Conn& signal) {
  const NetAddr local = signal.LocalAddr();
  std::optional<asio::ip::address> connectionIp;
  if (!local.network.empty()) connectionIp = local.ip;
  const std::string ips = GetLocalIPs(connectionIp, options_.localAddr);
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(ips.data()),
                                           ips.size());
  if (Error e = co_await signal.WriteLenContent(text)) {
    log_.logWarn("report local ip failed: %s", e.message());
  } else {
    log_.logInfo("reported local addr: %s", ips);
  }
}

asio::awaitable<bool> TRPClient::takePeerToPeerRequest(Conn& signal) {
  auto rendezvous = co_await signal.GetShortLenContent();
  if (!rendezvous) {
    log_.logWarn(rendezvous.error().message());
    co_return false;
  }
  auto password = co_await signal.GetShortLenContent();
  if (!password) co_return true;  // the request is dropped; the session goes on

  if (p2pSetups_->fetch_add(1) >= options_.p2p.maxSetups) {
    p2pSetups_->fetch_sub(1);
    log_.logWarn("peer-to-peer request dropped: %d setups are running, the most allowed",
                 options_.p2p.maxSetups);
    co_return true;
  }
  // Counts this setup out however it ends, here or in its task.
  std::shared_ptr<void> counted(nullptr, [setups = p2pSetups_](void*) { setups->fetch_sub(1); });
  const auto local = GetLocalUdpAddr(options_.localAddr);
  if (!local) {
    log_.logError(local.error().message());
    co_return false;
  }
  const std::string localAddr = JoinHostPort(local->address().to_string(), local->port());
  std::string rendezvousText(rendezvous->begin(), rendezvous->end());
  std::string passwordText(password->begin(), password->end());
  // The executor is fetched first: a capturing lambda must not share a full expression with
  // co_await (GCC 12 destroys such a temporary twice).
  const auto executor = co_await asio::this_coro::executor;
  P2POptions p2p = options_.p2p;
  p2p.disconnectTime = disconnectTime;
  spawnOn(executor,
          [localAddr, rendezvousText = std::move(rendezvousText),
           passwordText = std::move(passwordText), log = log_, gate = gate_, p2p,
           counted = std::move(counted)]() -> asio::awaitable<void> {
            co_await newUdpConn(localAddr, rendezvousText, passwordText, log, gate, p2p);
          });
  co_return true;
}

asio::awaitable<void> TRPClient::newChan() {
  auto chan = co_await NewConn(svrAddr, vKey, std::string(words::kChan), tls_, options_.bridge);
  if (!chan) {
    if (options_.onDialFailure) options_.onDialFailure(chan.error());
    log_.logError("connect to %s error: %v, client will reconnect", svrAddr,
                  chan.error().message());
    endSession();
    co_return;
  }
  auto tunnel = mux::Mux::NewMux(chan.value()->stream(), "tcp", disconnectTime, options_.mux);
  tunnel_.store(tunnel);
  if (stop_.load()) {
    // Closed while the tunnel was being made: closing() may not have seen it.
    tunnel->Close();
    co_return;
  }
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto stream = co_await tunnel->Accept();
    if (!stream) {
      if (!closedByOwner_.load()) log_.logWarn(stream.error().message());
      endSession();
      co_return;
    }
    spawnOn(executor,
            [stream = StreamPtr(stream.value()), log = log_, gate = gate_,
             traffic = options_.traffic]() { return handleChan(stream, log, gate, traffic); });
  }
}

asio::awaitable<void> TRPClient::ping() {
  asio::steady_timer ticker(co_await asio::this_coro::executor);
  for (;;) {
    ticker.expires_after(options_.watchdogPeriod);
    auto tickOrClose = co_await (ticker.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                                 closeCh_.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (tickOrClose.index() == 1) co_return;
    if (auto tunnel = tunnel_.load(); tunnel && tunnel->IsClose()) {
      endSession();
      co_return;
    }
  }
}

void TRPClient::ProbePath() {
  auto signal = signal_.load();
  if (!signal || !connected_.load()) {
    networkChanged_.Notify();
    return;
  }
  const NetAddr server = signal->RemoteAddr();
  bool routed = pathStillRouted(signal->LocalAddr(), server);
  // The tunnel connection goes to the same server; its own local address is checked too.
  if (auto tunnel = tunnel_.load(); routed && tunnel)
    routed = pathStillRouted(tunnel->Addr(), server);
  if (routed) return;
  log_.logWarn("the network path to %s is gone, reconnecting", svrAddr);
  Close();
}

void TRPClient::Close() {
  // Set before the close acts, so that every read it makes fail sees it. A close by the
  // owner after the session had already ended itself changes nothing that was logged.
  closedByOwner_.store(true);
  std::call_once(once_, [this] { closing(); });
}

void TRPClient::endSession() {
  std::call_once(once_, [this] { closing(); });
}

void TRPClient::closing() {
  stop_.store(true);
  connected_.store(false);
  closeCh_.Fire();
  if (auto tunnel = tunnel_.load()) tunnel->Close();
  if (auto signal = signal_.load()) signal->Close();
}

}  // namespace vex
