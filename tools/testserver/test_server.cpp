// The test server's bridge: accept, optional TLS, the handshake, then by kind word: the
// signal connection, the tunnel multiplexer, or recording until close. Also the public ports.
#include "testserver/test_server.hpp"

#include "common/engine.hpp"
#include "common/md5.hpp"
#include "common/version.hpp"
#include "conn/accept_loop.hpp"
#include "conn/framing.hpp"
#include "conn/tls_stream.hpp"
#include "conn/words.hpp"
#include "testserver/public_tcp.hpp"
#include "testserver/self_signed.hpp"

#include <array>

namespace vex::testserver {
namespace {

// Version texts are short; anything longer means the peer is not speaking the protocol.
constexpr std::int32_t kMaxVersionLength = 256;
// The largest content a client sends on the signal connection (its local address list).
constexpr std::int32_t kMaxAnswerLength = 65536;

// Uses the default request: a certificate for "localhost", valid from an hour ago and for a year
// ahead.
Result<std::shared_ptr<asio::ssl::context>> makeLinkTlsContext() {
  auto pem = makeSelfSignedCertificate({});
  if (!pem) return pem.error();
  return makeTlsServerContext(*pem);
}

// One context for every server of the process, made on first use and never freed, like the
// engine: freeing an OpenSSL context on an engine thread would race OpenSSL's own clean-up at
// exit, because the engine's threads are never joined.
Result<std::shared_ptr<asio::ssl::context>> linkTlsContext() {
  // A function-local static is initialised once even when several threads arrive together. A
  // failure is kept too, so later calls get the same error instead of a new attempt.
  static const auto* const context =
      new Result<std::shared_ptr<asio::ssl::context>>(makeLinkTlsContext());
  return *context;
}

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A public port's way to its server: weak, so that the ports do not keep a stopped server.
asio::awaitable<Result<StreamPtr>> openFor(std::weak_ptr<TestServer> weak, Link link) {
  // The locked pointer keeps the server alive until OpenStream has finished.
  auto server = weak.lock();
  if (!server) co_return Error::Message("the test server has stopped");
  co_return co_await server->OpenStream(std::move(link));
}

}  // namespace

// Binds the bridge, then the public ports, and starts accepting last, so a bind error is returned
// before any client is served. The server must already be owned by a shared_ptr when
// openPublicPorts runs, because that calls weak_from_this.
Result<std::shared_ptr<TestServer>> TestServer::Start(asio::any_io_executor executor,
                                                      ServerOptions options) {
  auto linkTls = linkTlsContext();
  if (!linkTls) return linkTls.error();
  auto listener = TcpListener::Listen(executor, options.bridgeHost, options.bridgePort);
  if (!listener) return listener.error();
  auto server = std::make_shared<TestServer>(Private{}, std::move(options), listener.value(),
                                             linkTls.value());
  if (Error e = server->openPublicPorts(executor)) {
    // Some public ports may be open already when a later one fails; Stop closes those and the
    // bridge listener.
    server->Stop();
    return e;
  }
  // The accept task and its handler hold the server, so dropping the caller's pointer does not end
  // it. Closing the listener through Stop does.
  spawnOn(executor, [server]() -> asio::awaitable<void> {
    StreamHandler serve = [server](StreamPtr stream) { return server->serve(stream); };
    co_await Accept(server->listener_, std::move(serve));
  });
  return server;
}

TestServer::TestServer(Private, ServerOptions options, ListenerPtr listener,
                       std::shared_ptr<asio::ssl::context> linkTls)
    : options_(std::move(options)),
      listener_(std::move(listener)),
      linkTls_(std::move(linkTls)),
      tls_(options_.tls) {}

// Applies to connections accepted from now on: serve copies tls_ when a connection begins, so
// those already running keep their context. A null pointer switches the bridge to plain TCP.
void TestServer::PresentCertificate(std::shared_ptr<asio::ssl::context> tls) {
  std::lock_guard lock(mu_);
  tls_ = std::move(tls);
}

// Opens the ports in option order and stops at the first failure, leaving the earlier ones open
// for the caller to close. Each address is added to publicAddrs_ as its port is bound, which keeps
// that list in step with options_.publicPorts.
Error TestServer::openPublicPorts(asio::any_io_executor executor) {
  StreamOpener open = [weak = weak_from_this()](Link link) {
    return openFor(weak, std::move(link));
  };
  for (const PublicPort& port : options_.publicPorts) {
    Link link;
    link.ConnType = port.connType;
    link.Host = port.target;
    link.Crypt = options_.crypt;
    link.Compress = options_.compress;
    link.ProtoVersion = options_.proxyProtocol;
    // "udp5" gets a UDP socket with its own peer table; other types share the TCP relay, which
    // does not look at the bytes.
    if (port.connType == "udp5") {
      auto udp = UdpPublic::Open(executor, port.host, port.port, std::move(link), open);
      if (!udp) return udp.error();
      std::lock_guard lock(mu_);
      udpPorts_.push_back(udp.value());
      publicAddrs_.push_back(udp.value()->Addr());
      continue;
    }
    auto tcp = TcpListener::Listen(executor, port.host, port.port);
    if (!tcp) return tcp.error();
    {
      std::lock_guard lock(mu_);
      tcpPorts_.push_back(tcp.value());
      publicAddrs_.push_back(tcp.value()->Addr());
    }
    spawnOn(executor, [listener = ListenerPtr(tcp.value()), link = std::move(link), open] {
      return ServeTcpPublic(listener, link, open);
    });
  }
  return Error();
}

std::vector<NetAddr> TestServer::publicAddrs() const {
  std::lock_guard lock(mu_);
  return publicAddrs_;
}

// Closes the listener first to stop new arrivals, then takes the lists out under the lock and
// closes their contents without it, so that code woken by a close can take mu_. A second call
// finds the lists empty.
void TestServer::Stop() {
  listener_->Close();
  std::vector<StreamPtr> open;
  std::vector<ListenerPtr> tcpPorts;
  std::vector<std::shared_ptr<UdpPublic>> udpPorts;
  std::shared_ptr<mux::Mux> tunnel;
  {
    std::lock_guard lock(mu_);
    tunnel = tunnel_;
    open.swap(open_);
    tcpPorts.swap(tcpPorts_);
    udpPorts.swap(udpPorts_);
  }
  for (auto& port : tcpPorts) port->Close();
  for (auto& port : udpPorts) port->Close();
  for (auto& stream : open) stream->Close();
  // The session ends now, not once its reader notices the closed connection: what it still
  // had queued is released before Stop returns.
  if (tunnel) (void)tunnel->Close();
}

asio::awaitable<Error> TestServer::SendSignal(Bytes item) {
  StreamPtr signal;
  {
    std::lock_guard lock(mu_);
    // The pointer is copied so that mu_ is not held across the write: a coroutine may resume on
    // another thread, and a mutex must be unlocked by the thread that locked it.
    signal = signal_;
  }
  if (!signal) co_return Error::Message("no signal connection");
  co_return co_await signal->Write(asio::buffer(item));
}

// The bytes are copied before this returns, so `word` need not outlive the call even if the result
// is awaited later.
asio::awaitable<Error> TestServer::SendWord(std::string_view word) {
  return SendSignal(bytesOf(word));
}

// Builds the command word followed by the two contents, each framed by GetLenBytes, and sends them
// as one item in a single write.
asio::awaitable<Error> TestServer::SendPeerToPeer(std::string_view rendezvous,
                                                  std::string_view password) {
  Bytes item = bytesOf(words::kPeerToPeer);
  for (const std::string_view content : {rendezvous, password}) {
    auto framed = GetLenBytes(bytesOf(content));
    if (!framed) co_return framed.error();
    item.insert(item.end(), framed->begin(), framed->end());
  }
  co_return co_await SendSignal(std::move(item));
}

// Hands out answers in arrival order, each one once. answersTaken_ is the index of the next: with
// three answers and one taken, it returns answers_[1] and moves on to 2. Gives nullopt if nothing
// new arrives in time.
std::optional<std::string> TestServer::waitForAnswer(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!changed_.wait_for(lock, limit, [&] { return answers_.size() > answersTaken_; })) {
    return std::nullopt;
  }
  return answers_[answersTaken_++];
}

// Closes the connection but leaves signal_ set. waitForSignal therefore tells that a signal
// connection has been made, not that one is still open.
void TestServer::DropSignal() {
  std::lock_guard lock(mu_);
  if (signal_) signal_->Close();
}

std::shared_ptr<mux::Mux> TestServer::tunnel() const {
  std::lock_guard lock(mu_);
  return tunnel_;
}

// `count` is a total since the server started, not the number open now. To wait for a client's
// first reconnect, ask for 2.
bool TestServer::waitForTunnels(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return tunnelsMade_ >= count; });
}

bool TestServer::waitForSignal(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return signal_ != nullptr; });
}

void TestServer::DropTunnel() {
  // tunnel() has released mu_ again by the time Close runs.
  if (auto current = tunnel()) (void)current->Close();
}

// Gives the bare multiplexer stream: no Link is passed along and linkTls_ plays no part, unlike in
// OpenStream.
asio::awaitable<Result<StreamPtr>> TestServer::OpenRawStream() {
  auto current = tunnel();
  if (!current) co_return Error::Message("no tunnel");
  auto stream = co_await current->NewConn();
  if (!stream) co_return stream.error();
  co_return StreamPtr(stream.value());
}

asio::awaitable<Result<StreamPtr>> TestServer::OpenStream(Link link) {
  auto current = tunnel();
  if (!current) co_return Error::Message("no tunnel");
  co_return co_await OpenTunnelStream(*current, link, linkTls_);
}

std::vector<BridgeRecord> TestServer::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

// Returns the records on a timeout as well, so the caller has to check how many are finished.
std::vector<BridgeRecord> TestServer::waitForFinished(std::size_t count,
                                                      std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, limit, [&] {
    std::size_t finished = 0;
    for (const auto& r : records_) finished += r.finished ? 1 : 0;
    return finished >= count;
  });
  return records_;
}

// `change` runs with mu_ held and must not call methods that lock it. Records are addressed by
// index because records_ may reallocate when another connection adds one, which would leave a
// reference dangling.
void TestServer::update(std::size_t index, const std::function<void(BridgeRecord&)>& change) {
  {
    std::lock_guard lock(mu_);
    change(records_[index]);
  }
  changed_.notify_all();
}

// Runs one bridge connection from accept to close. It gets a record before any byte is read, so a
// connection that fails in TLS shows up too, and its TLS context is fixed at the same moment.
asio::awaitable<void> TestServer::serve(StreamPtr stream) {
  std::size_t index = 0;
  std::shared_ptr<asio::ssl::context> tls;
  {
    std::lock_guard lock(mu_);
    index = records_.size();
    records_.emplace_back();
    open_.push_back(stream);
    tls = tls_;
  }
  bool ready = true;
  if (tls) {
    auto secure = TlsStream::Server(stream, tls);
    // Handshake returns an error that tests true on failure, so `ready` means it succeeded.
    ready = !(co_await secure->Handshake());
    stream = secure;
    // This lock ends with the enclosing block, before the handshake below is awaited. Both the raw
    // and the TLS stream are listed, so Stop can close the connection at either stage.
    std::lock_guard lock(mu_);
    open_.push_back(stream);
  }
  if (ready) co_await handshake(index, stream);
  // Whatever way handshake returns, the connection is closed here and then marked finished, which
  // is what waitForFinished counts.
  stream->Close();
  update(index, [](BridgeRecord& r) { r.finished = true; });
}

// Reads `count` bytes and adds them to the connection's record. On a short read the buffer is cut
// to what arrived, so the partial bytes are recorded without zero padding, and `into` receives
// them even when an error is returned.
asio::awaitable<Error> TestServer::readRecorded(std::size_t index, Stream& stream,
                                                std::size_t count, Bytes* into) {
  Bytes bytes(count);
  auto read = co_await ReadFull(stream, asio::buffer(bytes));
  bytes.resize(read.n);
  update(index,
         [&](BridgeRecord& r) { r.received.insert(r.received.end(), bytes.begin(), bytes.end()); });
  if (into) *into = std::move(bytes);
  co_return read.err;
}

// Reads the opening word and two length-prefixed version texts, answers, checks the key digest,
// then reads the kind word that picks the rest of the connection. The opening word and the
// versions are recorded but not compared with anything. Returning early is enough to end the
// connection, since serve closes it.
asio::awaitable<void> TestServer::handshake(std::size_t index, StreamPtr stream) {
  Bytes word;
  if (co_await readRecorded(index, *stream, words::kTest.size(), &word)) co_return;
  for (int version = 0; version < 2; ++version) {
    Bytes prefix;
    if (co_await readRecorded(index, *stream, 4, &prefix)) co_return;
    const std::int32_t length = decodeInt32(std::span<const std::uint8_t, 4>(prefix.data(), 4));
    // Checked before the cast below, where a negative length would turn into a huge size.
    if (length < 0 || length > kMaxVersionLength) co_return;
    if (co_await readRecorded(index, *stream, static_cast<std::size_t>(length), nullptr)) {
      co_return;
    }
  }

  // A non-empty versionAnswer replaces the real digest, which lets a test present a different
  // version to the client.
  const std::string answer =
      options_.versionAnswer.empty() ? Md5(kCoreVersion) : options_.versionAnswer;
  if (co_await stream->Write(asio::buffer(answer))) co_return;

  Bytes digest;
  // An MD5 digest is 16 bytes, so written as hex text it takes 32 characters.
  if (co_await readRecorded(index, *stream, 32, &digest)) co_return;
  const bool accepted = std::string(digest.begin(), digest.end()) == Md5(options_.verifyKey);
  // A refused client still gets its reply before the connection is closed. The accept word comes
  // from the options, so a test can change it.
  const std::string reply = accepted ? options_.acceptWord : std::string(words::kKeyRefused);
  if (co_await stream->Write(asio::buffer(reply))) co_return;
  if (!accepted) co_return;
  update(index, [](BridgeRecord& r) { r.keyAccepted = true; });

  Bytes kindBytes;
  if (co_await readRecorded(index, *stream, 4, &kindBytes)) co_return;
  const std::string kind(kindBytes.begin(), kindBytes.end());
  update(index, [&](BridgeRecord& r) { r.kind = kind; });

  if (kind == words::kMain) {
    co_await serveSignal(index, stream);
  } else if (kind == words::kChan) {
    co_await serveTunnel(stream);
  } else {
    // For other kinds nothing is sent back; their bytes just accumulate in the record.
    co_await recordUntilClosed(index, *stream);
  }
}

// A newer signal connection replaces the older one in signal_, so SendSignal goes to the latest.
// Each content read here is queued in answers_ for waitForAnswer.
asio::awaitable<void> TestServer::serveSignal(std::size_t index, StreamPtr stream) {
  {
    std::lock_guard lock(mu_);
    signal_ = stream;
  }
  changed_.notify_all();
  // The client only ever answers "rlip" here, with one length-prefixed content each time.
  for (;;) {
    Bytes prefix;
    if (co_await readRecorded(index, *stream, 4, &prefix)) co_return;
    const std::int32_t length = decodeInt32(std::span<const std::uint8_t, 4>(prefix.data(), 4));
    if (length < 0 || length > kMaxAnswerLength) co_return;
    Bytes content;
    if (co_await readRecorded(index, *stream, static_cast<std::size_t>(length), &content)) {
      co_return;
    }
    {
      std::lock_guard lock(mu_);
      answers_.emplace_back(content.begin(), content.end());
    }
    changed_.notify_all();
  }
}

asio::awaitable<void> TestServer::serveTunnel(StreamPtr stream) {
  // A raw tunnel is counted, so waitForTunnels wakes, but tunnel_ is not set: the callback owns
  // the protocol and OpenStream cannot use this connection.
  if (options_.rawTunnel) {
    {
      std::lock_guard lock(mu_);
      ++tunnelsMade_;
    }
    changed_.notify_all();
    co_await options_.rawTunnel(stream);
    co_return;
  }
  auto tunnel = mux::Mux::NewMux(stream, "tcp", 0, options_.mux);
  {
    std::lock_guard lock(mu_);
    // Stored and counted under one lock, so a caller woken by waitForTunnels already finds the new
    // tunnel through tunnel().
    tunnel_ = tunnel;
    ++tunnelsMade_;
  }
  changed_.notify_all();
  // The client opens no streams of its own; Accept only tells when the tunnel is gone.
  for (;;) {
    auto opened = co_await tunnel->Accept();
    if (!opened) break;
    opened.value()->Close();
  }
  (void)tunnel->Close();
}

asio::awaitable<void> TestServer::recordUntilClosed(std::size_t index, Stream& stream) {
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    auto read = co_await stream.Read(asio::buffer(buffer));
    // Bytes are stored before the error is looked at, because a read may deliver its last data
    // together with the end of the stream.
    if (read.n > 0) {
      update(index, [&](BridgeRecord& r) {
        r.received.insert(r.received.end(), buffer.begin(), buffer.begin() + read.n);
      });
    }
    if (read.err) co_return;
  }
}

}  // namespace vex::testserver
