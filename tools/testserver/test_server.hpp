// The server side of the bridge, for tests, demos and benchmarks: it listens over TCP or
// TLS, runs the handshake, checks the verify key, and records every byte each client sent.
// A "main" connection becomes the signal connection, on which the server sends words when
// asked; a "chan" connection carries the server's multiplexer, on which public ports open a
// stream for every outside party.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/tcp_listener.hpp"
#include "mux/mux.hpp"
#include "testserver/public_udp.hpp"

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vex::testserver {

// A public port: PUBLIC (host, port) whose outside parties reach `target` through the
// client, as "tcp", "http" or "udp5" streams.
struct PublicPort {
  std::string connType = "tcp";
  std::string host = "127.0.0.1";
  std::string port = "0";  // "0" picks a free port
  std::string target;      // the Link's Host: "host:port" or a bare port
};

struct ServerOptions {
  std::string bridgeHost = "127.0.0.1";
  std::string bridgePort = "0";  // "0" picks a free port
  std::string verifyKey;
  // Serves the bridge over TLS with this context when set (PresentCertificate swaps it).
  std::shared_ptr<boost::asio::ssl::context> tls;
  // The 32 bytes answered to the versions; empty means the MD5 text of the core version.
  std::string versionAnswer;
  // The four bytes answered to an accepted key digest.
  std::string acceptWord = "okay";
  std::vector<PublicPort> publicPorts;
  // The Link fields that every public port's streams carry.
  bool crypt = false;
  bool compress = false;
  std::string proxyProtocol;  // "V1", "V2" or empty
  mux::MuxOptions mux;
  // When set, each "chan" connection is handed to this after the handshake instead of
  // carrying the server's multiplexer: tests that speak the frames themselves (a server
  // that breaks the rules) use it. tunnel() stays null then.
  std::function<asio::awaitable<void>(StreamPtr)> rawTunnel;
};

// What one bridge connection did.
struct BridgeRecord {
  Bytes received;    // every byte the client sent, in order
  std::string kind;  // the kind word, once read
  bool keyAccepted = false;
  bool finished = false;  // the client closed or the connection failed
};

class TestServer : public std::enable_shared_from_this<TestServer> {
  struct Private {};

 public:
  static Result<std::shared_ptr<TestServer>> Start(asio::any_io_executor executor,
                                                   ServerOptions options);

  TestServer(Private, ServerOptions options, ListenerPtr listener,
             std::shared_ptr<asio::ssl::context> linkTls);

  NetAddr bridgeAddr() const { return listener_->Addr(); }
  std::string bridgeAddress() const { return bridgeAddr().String(); }

  // Where each public port of the options is bound, in their order.
  std::vector<NetAddr> publicAddrs() const;

  // Closes the listeners, the public ports and every open bridge connection.
  void Stop();

  // Bridge connections accepted from now on are served with `tls`: a test can make the
  // server present another certificate, as after a server change or to a man in the middle.
  // Only for a server started with TLS.
  void PresentCertificate(std::shared_ptr<boost::asio::ssl::context> tls);

  // The signal connection (the latest "main" connection): one item written in one write.
  asio::awaitable<Error> SendSignal(Bytes item);
  asio::awaitable<Error> SendWord(std::string_view word);
  // "udpc" with the rendezvous address and the password as length-prefixed contents.
  asio::awaitable<Error> SendPeerToPeer(std::string_view rendezvous, std::string_view password);
  // Blocks the calling (non-engine) thread until the client has sent another length-prefixed
  // content on the signal connection (the answer to "rlip"), or the limit passes.
  std::optional<std::string> waitForAnswer(std::chrono::milliseconds limit);
  // Closes the signal connection.
  void DropSignal();

  // The latest tunnel (the multiplexer over the latest "chan" connection); null when none.
  std::shared_ptr<mux::Mux> tunnel() const;
  // Blocks the calling (non-engine) thread until `count` tunnels have been made, or the limit
  // passes; true when they have.
  bool waitForTunnels(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until a signal connection is being served (SendWord and the like can reach it).
  bool waitForSignal(std::chrono::milliseconds limit) const;
  // Closes the latest tunnel's multiplexer.
  void DropTunnel();
  // A stream on the latest tunnel headed by `link` and wrapped as it asks, as a public port
  // would open it; or with no Link at all (the caller writes the first item itself).
  asio::awaitable<Result<StreamPtr>> OpenStream(Link link);
  asio::awaitable<Result<StreamPtr>> OpenRawStream();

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
  asio::awaitable<void> serveSignal(std::size_t index, StreamPtr stream);
  asio::awaitable<void> serveTunnel(StreamPtr stream);
  asio::awaitable<void> recordUntilClosed(std::size_t index, Stream& stream);
  Error openPublicPorts(asio::any_io_executor executor);
  void update(std::size_t index, const std::function<void(BridgeRecord&)>& change);

  const ServerOptions options_;
  const ListenerPtr listener_;
  // Presented by the server's end of streams whose Link asks for Crypt.
  const std::shared_ptr<asio::ssl::context> linkTls_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::shared_ptr<boost::asio::ssl::context> tls_;  // guarded by mu_
  std::vector<BridgeRecord> records_;
  std::vector<StreamPtr> open_;
  StreamPtr signal_;
  std::vector<std::string> answers_;  // contents the client sent on signal connections
  std::size_t answersTaken_ = 0;
  std::shared_ptr<mux::Mux> tunnel_;
  std::size_t tunnelsMade_ = 0;
  std::vector<ListenerPtr> tcpPorts_;
  std::vector<std::shared_ptr<UdpPublic>> udpPorts_;
  std::vector<NetAddr> publicAddrs_;
};

}  // namespace vex::testserver
