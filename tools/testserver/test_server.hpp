// The server side of the bridge, for tests, demos and benchmarks: it listens over TCP or
// TLS, runs the handshake, checks the verify key, and records every byte each client sent.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/tcp_listener.hpp"

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vex::testserver {

struct ServerOptions {
  std::string bridgeHost = "127.0.0.1";
  std::string bridgePort = "0";  // "0" picks a free port
  std::string verifyKey;
  // Serves the bridge over TLS with this context when set.
  std::shared_ptr<boost::asio::ssl::context> tls;
  // The 32 bytes answered to the versions; empty means the MD5 text of the core version.
  std::string versionAnswer;
  // The four bytes answered to an accepted key digest.
  std::string acceptWord = "okay";
};

// What one bridge connection did.
struct BridgeRecord {
  Bytes received;        // every byte the client sent, in order
  std::string kind;      // the kind word, once read
  bool keyAccepted = false;
  bool finished = false;  // the client closed or the connection failed
};

class TestServer : public std::enable_shared_from_this<TestServer> {
  struct Private {};

 public:
  static Result<std::shared_ptr<TestServer>> Start(asio::any_io_executor executor,
                                                   ServerOptions options);

  TestServer(Private, ServerOptions options, ListenerPtr listener);

  NetAddr bridgeAddr() const { return listener_->Addr(); }
  std::string bridgeAddress() const { return bridgeAddr().String(); }

  // Closes the listener and every open bridge connection.
  void Stop();

  std::vector<BridgeRecord> records() const;

  // Blocks the calling (non-engine) thread until `count` connections have finished, or the
  // limit passes; returns the records seen by then.
  std::vector<BridgeRecord> waitForFinished(std::size_t count,
                                            std::chrono::milliseconds limit) const;

 private:
  asio::awaitable<void> serve(StreamPtr stream);
  asio::awaitable<void> handshake(std::size_t index, StreamPtr stream);
  asio::awaitable<Error> readRecorded(std::size_t index, Stream& stream, std::size_t count,
                                      Bytes* into);
  void update(std::size_t index, const std::function<void(BridgeRecord&)>& change);

  const ServerOptions options_;
  const ListenerPtr listener_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<BridgeRecord> records_;
  std::vector<StreamPtr> open_;
};

}  // namespace vex::testserver
