// The test server's bridge: accept, optional TLS, the handshake, then record until close.
#include "testserver/test_server.hpp"

#include "common/engine.hpp"
#include "common/md5.hpp"
#include "common/version.hpp"
#include "conn/accept_loop.hpp"
#include "conn/framing.hpp"
#include "conn/tls_stream.hpp"
#include "conn/words.hpp"

#include <array>

namespace vex::testserver {
namespace {

// Version texts are short; anything longer means the peer is not speaking the protocol.
constexpr std::int32_t kMaxVersionLength = 256;

}  // namespace

Result<std::shared_ptr<TestServer>> TestServer::Start(asio::any_io_executor executor,
                                                       ServerOptions options) {
  auto listener = TcpListener::Listen(executor, options.bridgeHost, options.bridgePort);
  if (!listener) return listener.error();
  auto server = std::make_shared<TestServer>(Private{}, std::move(options), listener.value());
  spawnOn(executor, [server]() -> asio::awaitable<void> {
    StreamHandler serve = [server](StreamPtr stream) { return server->serve(stream); };
    co_await Accept(server->listener_, std::move(serve));
  });
  return server;
}

TestServer::TestServer(Private, ServerOptions options, ListenerPtr listener)
    : options_(std::move(options)), listener_(std::move(listener)) {}

void TestServer::Stop() {
  listener_->Close();
  std::vector<StreamPtr> open;
  {
    std::lock_guard lock(mu_);
    open.swap(open_);
  }
  for (auto& stream : open) stream->Close();
}

std::vector<BridgeRecord> TestServer::records() const {
  std::lock_guard lock(mu_);
  return records_;
}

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

void TestServer::update(std::size_t index, const std::function<void(BridgeRecord&)>& change) {
  {
    std::lock_guard lock(mu_);
    change(records_[index]);
  }
  changed_.notify_all();
}

asio::awaitable<void> TestServer::serve(StreamPtr stream) {
  std::size_t index = 0;
  {
    std::lock_guard lock(mu_);
    index = records_.size();
    records_.emplace_back();
    open_.push_back(stream);
  }
  bool ready = true;
  if (options_.tls) {
    auto secure = TlsStream::Server(stream, options_.tls);
    ready = !(co_await secure->Handshake());
    stream = secure;
    std::lock_guard lock(mu_);
    open_.push_back(stream);
  }
  if (ready) co_await handshake(index, stream);
  stream->Close();
  update(index, [](BridgeRecord& r) { r.finished = true; });
}

asio::awaitable<Error> TestServer::readRecorded(std::size_t index, Stream& stream,
                                                std::size_t count, Bytes* into) {
  Bytes bytes(count);
  auto read = co_await ReadFull(stream, asio::buffer(bytes));
  bytes.resize(read.n);
  update(index, [&](BridgeRecord& r) {
    r.received.insert(r.received.end(), bytes.begin(), bytes.end());
  });
  if (into) *into = std::move(bytes);
  co_return read.err;
}

asio::awaitable<void> TestServer::handshake(std::size_t index, StreamPtr stream) {
  Bytes word;
  if (co_await readRecorded(index, *stream, words::kTest.size(), &word)) co_return;
  for (int version = 0; version < 2; ++version) {
    Bytes prefix;
    if (co_await readRecorded(index, *stream, 4, &prefix)) co_return;
    const std::int32_t length = decodeInt32(std::span<const std::uint8_t, 4>(prefix.data(), 4));
    if (length < 0 || length > kMaxVersionLength) co_return;
    if (co_await readRecorded(index, *stream, static_cast<std::size_t>(length), nullptr)) {
      co_return;
    }
  }

  const std::string answer =
      options_.versionAnswer.empty() ? Md5(kCoreVersion) : options_.versionAnswer;
  if (co_await stream->Write(asio::buffer(answer))) co_return;

  Bytes digest;
  if (co_await readRecorded(index, *stream, 32, &digest)) co_return;
  const bool accepted = std::string(digest.begin(), digest.end()) == Md5(options_.verifyKey);
  const std::string reply = accepted ? options_.acceptWord : std::string(words::kKeyRefused);
  if (co_await stream->Write(asio::buffer(reply))) co_return;
  if (!accepted) co_return;
  update(index, [](BridgeRecord& r) { r.keyAccepted = true; });

  Bytes kind;
  if (co_await readRecorded(index, *stream, 4, &kind)) co_return;
  update(index, [&](BridgeRecord& r) { r.kind.assign(kind.begin(), kind.end()); });

  // Keep recording whatever else arrives until the client closes.
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    auto read = co_await stream->Read(asio::buffer(buffer));
    if (read.n > 0) {
      update(index, [&](BridgeRecord& r) {
        r.received.insert(r.received.end(), buffer.begin(), buffer.begin() + read.n);
      });
    }
    if (read.err) co_return;
  }
}

}  // namespace vex::testserver
