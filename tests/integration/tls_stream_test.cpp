// TLS over TCP streams: handshake and name indication, Close and cancellation while a read
// waits, and both directions at once through one TLS engine.
#include "conn/tls_stream.hpp"
#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"
#include "testserver/self_signed.hpp"

#include "common/async/timeout.hpp"
#include "common/buffer_pool.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace vex {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::runTask;

// Records the server name each client offered (empty when none).
struct NameLog {
  // Guards names: the callback adds to the list from the thread that runs the handshake, while a
  // test reads it from its own.
  std::mutex mu;
  std::vector<std::string> names;
};

// OpenSSL calls this during the server's side of a handshake, with the NameLog registered on the
// context as arg. A hello without a name gives a null pointer, which is stored as an empty string
// so that the list still has one entry per connection. The OK result lets the handshake go on.
int recordServerName(SSL* ssl, int*, void* arg) {
  auto* log = static_cast<NameLog*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::lock_guard lock(log->mu);
  log->names.emplace_back(name ? name : "");
  return SSL_TLSEXT_ERR_OK;
}

class TlsStreamTest : public ::testing::Test {
 protected:
  TlsStreamTest() {
    // Each test builds its own certificate and server context, so no key files are needed on disk.
    auto pem = testserver::makeSelfSignedCertificate({});
    EXPECT_TRUE(pem.ok());
    auto context = testserver::makeTlsServerContext(*pem);
    EXPECT_TRUE(context.ok());
    serverContext_ = context.value();
    SSL_CTX_set_tlsext_servername_callback(serverContext_->native_handle(), recordServerName);
    // The context keeps a bare pointer to names_, so no handshake may run once the fixture is
    // gone. connect meets this by finishing both handshakes before it returns.
    SSL_CTX_set_tlsext_servername_arg(serverContext_->native_handle(), &names_);
  }

  // A TLS client and server joined over loopback, both handshaken; the client offers
  // `serverName`.
  std::pair<std::shared_ptr<TlsStream>, std::shared_ptr<TlsStream>> connect(
      const std::string& serverName) {
    auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
    EXPECT_TRUE(listener.ok());
    const auto port = std::to_string(listener.value()->Addr().port);
    using Pair = std::pair<std::shared_ptr<TlsStream>, std::shared_ptr<TlsStream>>;
    return runTask([&]() -> asio::awaitable<Pair> {
      // The dial can complete before Accept is called, because the kernel finishes the TCP
      // connection on behalf of the listening socket. One connection is all that is needed, so the
      // listener is closed right after.
      auto tcp = co_await TcpStream::Dial(engine().executor(), "127.0.0.1", port);
      auto accepted = co_await listener.value()->Accept();
      listener.value()->Close();
      auto client = TlsStream::Client(tcp.value(), makeTlsClientContext(), serverName);
      auto server = TlsStream::Server(accepted.value(), serverContext_);
      // The two handshakes must run together: each side waits for messages from the other, so
      // awaiting one before starting the other would never finish.
      auto [clientDone, serverDone] = co_await (client->Handshake() && server->Handshake());
      // The ASSERT macros leave a function with a plain return, which a coroutine does not allow,
      // so failures are recorded here and the pair is returned regardless.
      EXPECT_FALSE(clientDone) << clientDone.message();
      EXPECT_FALSE(serverDone) << serverDone.message();
      co_return Pair{client, server};
    });
  }

  // Shared by all connections a test makes, which is how the names from several handshakes end up
  // in one list.
  std::shared_ptr<asio::ssl::context> serverContext_;
  NameLog names_;
};

TEST_F(TlsStreamTest, NameIsOfferedOnlyWhenItIsAHostName) {
  connect("localhost");
  // The server name extension carries host names only, so a literal address must be left out, just
  // like the empty name after it.
  connect("127.0.0.1");
  connect("");
  std::lock_guard lock(names_.mu);
  // The server sees every hello; only the first one carried a name.
  EXPECT_EQ(names_.names, (std::vector<std::string>{"localhost", "", ""}));
}

TEST_F(TlsStreamTest, DataCrossesInBothDirectionsAtOnce) {
  auto [client, server] = connect("localhost");
  constexpr std::size_t kSize = 1 << 20;
  Bytes payload(kSize);
  for (std::size_t i = 0; i < kSize; ++i) payload[i] = static_cast<std::uint8_t>(i * 13);
  // Unlike a one-way transfer, each coroutine here writes and reads on the same stream, so
  // encryption and decryption overlap within one TLS session. self is captured by copy because
  // exchange returns while the coroutine is still running.
  auto exchange = [&](StreamPtr self) {
    return asio::co_spawn(
        engine().executor(),
        [&, self]() -> asio::awaitable<bool> {
          Bytes received(kSize);
          auto send = [&]() -> asio::awaitable<void> {
            // The result of the write is not looked at here; the other end judges it by comparing
            // what it received with payload.
            co_await self->Write(asio::buffer(payload));
          };
          auto receive = [&]() -> asio::awaitable<IoResult> {
            co_return co_await ReadFull(*self, asio::buffer(received));
          };
          IoResult read = co_await (send() && receive());
          co_return !read.err && received == payload;
        },
        asio::use_future);
  };
  auto a = exchange(client);
  auto b = exchange(server);
  ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
}

TEST_F(TlsStreamTest, GatherWriteArrivesWhole) {
  auto [client, server] = connect("127.0.0.1");
  // The body is larger than the 16384 bytes a TLS record can hold, so it needs at least seven
  // records. The empty piece must add nothing: 4 + 100000 + 4 gives 100008 bytes to receive.
  const std::string header = "head", empty, body(100000, 'b'), tail = "tail";
  const std::vector<asio::const_buffer> pieces{asio::buffer(header), asio::buffer(empty),
                                               asio::buffer(body), asio::buffer(tail)};
  // The string gets its full length first, because ReadFull fills the buffer it is given and does
  // not extend it.
  std::string received(header.size() + body.size() + tail.size(), '\0');
  auto [written, read] = runTask([&]() -> asio::awaitable<std::tuple<Error, IoResult>> {
    co_return co_await (client->WriteGather(pieces) && ReadFull(*server, asio::buffer(received)));
  });
  EXPECT_FALSE(written) << written.message();
  EXPECT_FALSE(read.err) << read.err.message();
  EXPECT_EQ(received, header + body + tail);
}

TEST_F(TlsStreamTest, CloseFailsAReadInProgress) {
  auto [client, server] = connect("localhost");
  std::array<char, 16> buffer{};
  auto pending = test::startTask([&] { return client->Read(asio::buffer(buffer)); });
  client->Close();
  // Closing twice must be harmless, and the read must still report errc::closed.
  client->Close();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(pending.get().err.Is(errc::closed));
  // The peer's read ends too: with end of stream, or with a reset when the client still had
  // unread session tickets in its receive buffer.
  auto peer = runTask([&] { return server->Read(asio::buffer(buffer)); });
  EXPECT_TRUE(peer.err);
}

TEST_F(TlsStreamTest, AReadThatLosesARaceIsCancelledAndTheNextReadGetsTheData) {
  auto [client, server] = connect("localhost");
  std::array<char, 16> buffer{};
  auto index = runTask([&]() -> asio::awaitable<std::size_t> {
    // The cancelled read must leave the TLS session intact: the same stream has to decrypt the
    // next message correctly. Index 1 says that the sleep ended first.
    auto raced = co_await (client->Read(asio::buffer(buffer)) || SleepFor(50ms));
    co_return raced.index();
  });
  EXPECT_EQ(index, 1u);
  runTask([&]() -> asio::awaitable<void> { co_await server->Write(asio::buffer("fine", 4)); });
  auto read = runTask([&] { return client->Read(asio::buffer(buffer)); });
  EXPECT_FALSE(read.err) << read.err.message();
  EXPECT_EQ(std::string(buffer.data(), read.n), "fine");
}

TEST_F(TlsStreamTest, HandshakeWithASilentPeerEndsAtTheDeadline) {
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  ASSERT_TRUE(listener.ok());
  const auto port = std::to_string(listener.value()->Addr().port);
  auto failure = runTask([&]() -> asio::awaitable<Error> {
    auto tcp = co_await TcpStream::Dial(engine().executor(), "127.0.0.1", port);
    // The accepted connection is never given a TLS server, so the client's hello stays unanswered.
    // It is kept open until the handshake has returned, because closing it earlier would end the
    // handshake with something other than a timeout.
    auto silent = co_await listener.value()->Accept();
    auto client = TlsStream::Client(tcp.value(), makeTlsClientContext(), "localhost");
    // With a peer that says nothing, only this deadline can end the handshake.
    client->SetDeadline(std::chrono::steady_clock::now() + 150ms);
    Error e = co_await client->Handshake();
    silent.value()->Close();
    co_return e;
  });
  EXPECT_TRUE(failure.Is(errc::timeout)) << failure.message();
}

}  // namespace
}  // namespace vex
