// The in-process tunnel.
#include "integration/e2e/session.hpp"

#include "support/run_task.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vex::e2e {

using namespace std::chrono_literals;

TRPClientOptions fastClientOptions() {
  TRPClientOptions options;
  options.retryPause = 200ms;
  options.watchdogPeriod = 100ms;
  options.localAddr.probe = {asio::ip::make_address_v4("127.0.0.1"), 53};
  return options;
}

Session::Session(testserver::ServerOptions options, std::string clientKey,
                 TRPClientOptions clientOptions, bool startNow) {
  if (options.verifyKey.empty()) options.verifyKey = std::string(kKey);
  // A server that serves its bridge over TLS gets a client that speaks it.
  const bool tls = options.tls != nullptr;
  auto server = testserver::TestServer::Start(engine().executor(), std::move(options));
  if (!server) {
    std::fprintf(stderr, "Session: test server: %s\n", server.error().message().c_str());
    std::abort();
  }
  server_ = server.value();
  client_ = TRPClient::Create(server_->bridgeAddress(), std::move(clientKey), tls, 60, log_,
                              std::move(clientOptions));
  if (startNow) start();
}

Session::~Session() {
  client_->Close();
  if (started_.valid() && !waitEnded(10s)) {
    std::fprintf(stderr, "Session: Start did not return after Close\n");
    std::abort();
  }
  server_->Stop();
}

void Session::start() {
  started_ = test::startTask([client = client_] { return client->Start(); });
}

bool Session::waitConnected(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The client dials its tunnel without waiting for the server to take up the signal
  // connection, so the server may know the tunnel first.
  if (!server_->waitForTunnels(1, limit) || !server_->waitForSignal(limit)) return false;
  while (!client_->IsConnected()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool Session::waitEnded(std::chrono::milliseconds limit) {
  return started_.wait_for(limit) == std::future_status::ready;
}

std::string Session::publicAddress(std::size_t index) const {
  return server_->publicAddrs().at(index).String();
}

}  // namespace vex::e2e
