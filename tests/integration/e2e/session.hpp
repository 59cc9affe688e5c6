// An in-process tunnel for end-to-end tests: a test server with its public ports and one
// client session connected to it, with short pauses and loopback-only address probes.
#pragma once

#include "client/trp_client.hpp"
#include "integration/e2e/recording_logger.hpp"
#include "testserver/test_server.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace vex::e2e {

inline constexpr std::string_view kKey = "e2e-verify-key";

// Short pauses so that retries and the watchdog show within a test's time; the address
// probe stays on loopback.
TRPClientOptions fastClientOptions();

class Session {
 public:
  // Starts the server (its verify key defaults to kKey) and, unless told otherwise, a client
  // session with `clientKey` whose Start runs on a task of its own. The client uses TLS on
  // the bridge when the server serves it so.
  explicit Session(testserver::ServerOptions options = {},
                   std::string clientKey = std::string(kKey),
                   TRPClientOptions clientOptions = fastClientOptions(), bool startNow = true);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  testserver::TestServer& server() { return *server_; }
  TRPClient& client() { return *client_; }
  RecordingLogger& log() { return *log_; }

  // Runs Start on a task of its own (the constructor does this unless told not to).
  void start();
  // Waits until the server holds a tunnel and the client reports itself connected.
  bool waitConnected(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until Start has returned.
  bool waitEnded(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // "127.0.0.1:port" of the server's public port `index`.
  std::string publicAddress(std::size_t index = 0) const;

 private:
  std::shared_ptr<testserver::TestServer> server_;
  std::shared_ptr<RecordingLogger> log_ = std::make_shared<RecordingLogger>();
  std::shared_ptr<TRPClient> client_;
  std::future<void> started_;
};

}  // namespace vex::e2e
