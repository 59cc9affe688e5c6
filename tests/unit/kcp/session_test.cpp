// KCP sessions over real loopback UDP: our dialler against our listener through a lossy
// relay, deadlines and Close, hostile datagrams at the listener, and the multiplexer
// carrying many streams over one session.
#include "kcp_support.hpp"

#include "common/async/timeout.hpp"
#include "kcp/fec.hpp"
#include "kcp/kcp.hpp"
#include "mux/mux.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <boost/asio/detail/socket_types.hpp>

#include <future>
#include <thread>

namespace vex::kcp::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> v(n);
  std::minstd_rand rng(seed);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// Writes `data` and reads as many bytes back.
asio::awaitable<std::string> roundTrip(UdpSessionPtr s, std::vector<std::uint8_t> data) {
  auto writing = vex::test::startTask([s, &data]() { return s->Write(asio::buffer(data)); });
  std::vector<std::uint8_t> back(data.size());
  auto [n, err] = co_await ReadFull(*s, asio::buffer(back));
  while (writing.wait_for(0s) != std::future_status::ready) co_await SleepFor(1ms);
  if (auto w = writing.get()) co_return "write: " + w.message();
  if (err) co_return "read after " + std::to_string(n) + ": " + err.message();
  if (back != data) co_return "echoed bytes differ";
  co_return std::string();
}

struct Served {
  std::shared_ptr<KcpListener> listener;
  std::future<Result<UdpSessionPtr>> accepted;
};

// A listener with FEC 150/3 on `socket` that echoes its first session.
Served serveEcho(udp::socket socket = boundSocket()) {
  auto listener = ServeConn(std::move(socket), 150, 3);
  if (!listener) throw std::runtime_error(listener.error().message());
  Served s{listener.value(), {}};
  s.accepted = vex::test::startTask([l = s.listener]() -> asio::awaitable<Result<UdpSessionPtr>> {
    auto session = co_await l->AcceptKCP();
    if (session) {
      SetUdpSession(*session.value());
      spawn([c = session.value()]() { return echo(c); });
    }
    co_return session;
  });
  return s;
}

UdpSessionPtr dial(const udp::endpoint& to) {
  auto session = vex::test::runTask([&]() {
    return DialWithOptions(engine().executor(), to.address().to_string(), std::to_string(to.port()),
                           150, 3);
  });
  if (!session) throw std::runtime_error(session.error().message());
  SetUdpSession(*session.value());
  return session.value();
}

TEST(KcpSession, EchoThroughALossyLinkArrivesIntactAndFecRebuildsShards) {
  // 1 % loss: most groups of 153 shards then lose one to three, which parity rebuilds. That
  // holds only if the relay's loss is the only one: both sessions' sockets get room for the
  // windows in flight, so that a slow reader does not lose whole runs of datagrams to a full
  // socket (more than parity can rebuild) when the other end sends a window at once.
  auto served = serveEcho(roomySocket());
  const udp::endpoint at(served.listener->Addr().ip, served.listener->Addr().port);
  auto relay = std::make_shared<LossyRelay>(1);
  relay->start(at);
  udp::socket own = roomySocket();
  const auto clientSocket = own.native_handle();
  auto client = NewClientSession(relay->front(), 150, 3, std::move(own)).value();
  SetUdpSession(*client);
  giveRoom(clientSocket);  // again: the tuning sets 64 KiB
  // The limit only guards against a hang: under Wine on a busy machine the 4 MiB take 30 s.
  EXPECT_EQ(vex::test::runTask([&]() { return roundTrip(client, pattern(4 << 20)); },
                               std::chrono::seconds(120)),
            "");
  auto server = served.accepted.get();
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(server.value()->GetConv(), client->GetConv());
  EXPECT_GT(relay->dropped(), 0u);
  const auto a = client->Stats(), b = server.value()->Stats();
  EXPECT_GT(a.fecRecovered + b.fecRecovered, 0u);
  EXPECT_GT(a.fecParityShards, 0u);
  client->Close();
  server.value()->Close();
  served.listener->Close();
  relay->stop();
}

TEST(KcpSession, DeadlinesCloseAndAddresses) {
  auto served = serveEcho();
  const udp::endpoint at(served.listener->Addr().ip, served.listener->Addr().port);
  auto client = dial(at);
  EXPECT_EQ(client->RemoteAddr().String(), "127.0.0.1:" + std::to_string(at.port()));
  EXPECT_EQ(client->RemoteAddr().network, "udp");
  EXPECT_EQ(vex::test::runTask([&]() { return roundTrip(client, pattern(1000)); }), "");
  auto server = served.accepted.get();
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(server.value()->RemoteAddr().port, client->LocalAddr().port);

  // Nothing more arrives: a read deadline ends the wait.
  client->SetReadDeadline(std::chrono::steady_clock::now() + 50ms);
  std::vector<std::uint8_t> buf(100);
  auto timedOut = vex::test::runTask([&]() { return client->Read(asio::buffer(buf)); });
  EXPECT_TRUE(timedOut.err.Is(errc::timeout)) << timedOut.err.message();
  client->SetReadDeadline({});

  // A deadline set while a read waits applies to that read.
  auto waiting = vex::test::startTask([&]() { return client->Read(asio::buffer(buf)); });
  std::this_thread::sleep_for(20ms);
  client->SetReadDeadline(std::chrono::steady_clock::now() + 50ms);
  const auto late = waiting.get();
  EXPECT_TRUE(late.err.Is(errc::timeout)) << late.err.message();
  client->SetReadDeadline({});

  // Close wakes a pending read; later operations fail the same way.
  auto pending = vex::test::startTask([&]() { return client->Read(asio::buffer(buf)); });
  std::this_thread::sleep_for(20ms);
  client->Close();
  client->Close();
  EXPECT_TRUE(pending.get().err.Is(errc::closed));
  EXPECT_TRUE(
      vex::test::runTask([&]() { return client->Write(asio::buffer(buf)); }).Is(errc::closed));
  served.listener->Close();
  auto afterClose = vex::test::runTask([&]() { return served.listener->Accept(); });
  EXPECT_TRUE(afterClose.error().Is(errc::closed));
  server.value()->Close();
}

TEST(KcpSession, APeerStartingOverFromTheSameAddressReplacesItsSession) {
  auto served = serveEcho();
  const udp::endpoint at(served.listener->Addr().ip, served.listener->Addr().port);
  udp::socket first = boundSocket();
  const auto local = first.local_endpoint();
  auto old = NewClientSession(at, 150, 3, std::move(first)).value();
  EXPECT_EQ(vex::test::runTask([&]() { return roundTrip(old, pattern(3000)); }), "");
  auto oldServer = served.accepted.get();
  ASSERT_TRUE(oldServer.ok());
  old->Close();

  // A new conversation from the same address and port.
  udp::socket again(engine().executor(), local);
  auto fresh = NewClientSession(at, 150, 3, std::move(again)).value();
  ASSERT_NE(fresh->GetConv(), old->GetConv());
  auto accepting = vex::test::startTask([&]() { return served.listener->AcceptKCP(); });
  auto writing = vex::test::startTask([&]() { return fresh->Write(asio::buffer("hello", 5)); });
  auto next = accepting.get();
  ASSERT_TRUE(next.ok());
  EXPECT_FALSE(writing.get());
  EXPECT_EQ(next.value()->GetConv(), fresh->GetConv());
  std::vector<std::uint8_t> buf(10);
  auto read = vex::test::runTask([&]() { return next.value()->Read(asio::buffer(buf)); });
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + read.n), "hello");
  auto ended = vex::test::runTask([&]() { return oldServer.value()->Read(asio::buffer(buf)); });
  EXPECT_TRUE(ended.err.Is(errc::closed)) << "the old session was closed";
  fresh->Close();
  next.value()->Close();
  served.listener->Close();
}

TEST(KcpSession, HostileDatagramsAtTheListenerChangeNothing) {
  auto served = serveEcho();
  const udp::endpoint at(served.listener->Addr().ip, served.listener->Addr().port);
  udp::socket raw(engine().executor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto sendRaw = [&](std::vector<std::uint8_t> d) { raw.send_to(asio::buffer(d), at); };
  const auto fec = [](std::uint32_t seqid, std::uint16_t type, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> p(6);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(seqid >> (8 * i));
    p[4] = static_cast<std::uint8_t>(type);
    p[5] = static_cast<std::uint8_t>(type >> 8);
    p.insert(p.end(), body.begin(), body.end());
    return p;
  };
  // From a stranger: nothing here may open a session.
  sendRaw({1, 2, 3});                                                    // shorter than a header
  sendRaw(fec(151, kFecTypeParity, std::vector<std::uint8_t>(200, 9)));  // parity only
  sendRaw(fec(0, kFecTypeData, {30, 0}));                                // data shard without KCP
  sendRaw(std::vector<std::uint8_t>(100, 0x51));                         // no FEC header at all
  sendRaw(std::vector<std::uint8_t>(3000, 0x51));                        // beyond the MTU limit

  // The test sends through the client's own socket too, so that hostile datagrams come from
  // the session's own address and reach the live session.
  udp::socket own = boundSocket();
  const auto sameAddress = own.native_handle();
  auto made = NewClientSession(at, 150, 3, std::move(own));
  ASSERT_TRUE(made.ok());
  auto client = made.value();
  SetUdpSession(*client);
  EXPECT_EQ(vex::test::runTask([&]() { return roundTrip(client, pattern(5000)); }), "");
  auto server = served.accepted.get();
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(server.value()->RemoteAddr().String(), client->LocalAddr().String());
  const auto before = server.value()->Stats();

  const auto sendOwn = [&](const std::vector<std::uint8_t>& d) {
    ::sendto(sameAddress, reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), 0,
             at.data(), static_cast<int>(at.size()));
  };
  const auto shardWith = [&](std::uint32_t seqid, std::uint16_t size, std::uint32_t conv,
                             std::uint32_t len, std::uint8_t sn) {
    std::vector<std::uint8_t> seg(24, 0);
    for (int i = 0; i < 4; ++i) {
      seg[i] = static_cast<std::uint8_t>(conv >> (8 * i));
      seg[20 + i] = static_cast<std::uint8_t>(len >> (8 * i));
    }
    seg[4] = kCmdPush;
    seg[7] = 4;  // a window of 1024, so that a segment that gets through closes nothing
    seg[12] = sn;
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(size),
                                   static_cast<std::uint8_t>(size >> 8)};
    body.insert(body.end(), seg.begin(), seg.end());
    return fec(seqid, kFecTypeData, body);
  };
  // A wrong conv (not at sequence number 0, which would mean a new conversation), a lying
  // KCP length, and a lying FEC size field around an old segment (the size field of a shard
  // that arrives is not used: the datagram's own length counts).
  sendOwn(shardWith(1000000, 26, client->GetConv() + 1, 0, 5));
  sendOwn(shardWith(1000001, 26, client->GetConv(), 0xffffff00, 0));
  sendOwn(shardWith(1000002, 0xffff, client->GetConv(), 0, 0));
  sendOwn({0, 0, 0, 0, 0xf1, 0, 1});          // truncated FEC header
  for (std::uint32_t g = 0; g < 3000; ++g) {  // parity for many old groups
    sendOwn(fec(g * 153 + 152, kFecTypeParity, std::vector<std::uint8_t>(1400, 0x77)));
  }
  // Let the listener work through what the kernel kept of the flood before measuring.
  auto seen = server.value()->Stats().inPackets;
  for (int waited = 0; waited < 100; ++waited) {
    std::this_thread::sleep_for(20ms);
    const auto now = server.value()->Stats().inPackets;
    if (now == seen) break;
    seen = now;
  }
  EXPECT_EQ(vex::test::runTask([&]() { return roundTrip(client, pattern(200000, 2)); }), "");
  const auto after = server.value()->Stats();
  EXPECT_GE(after.inErrors - before.inErrors, 2u) << "wrong conv and lying length rejected";
  auto another =
      vex::test::runTask([&]() { return WithTimeout(served.listener->AcceptKCP(), 200ms); });
  EXPECT_FALSE(another.ok()) << "no datagram above opened a second session";
  client->Close();
  server.value()->Close();
  served.listener->Close();
}

// A listener for one address: anyone else's session gets nothing back, not even an
// acknowledgement, and is never accepted; once the listener is closed, a new conversation
// from that address does not end the session being served.
TEST(KcpSession, AListenerForOneAddressHearsNobodyElse) {
  udp::socket allowedSocket = boundSocket();
  const udp::endpoint allowedAt = allowedSocket.local_endpoint();
  ListenerOptions options;
  options.onlyFrom = allowedAt;
  auto listener = ServeConn(boundSocket(), 150, 3, options).value();
  const udp::endpoint at(listener->Addr().ip, listener->Addr().port);

  auto stranger = NewClientSession(at, 150, 3, boundSocket()).value();
  SetUdpSession(*stranger);
  EXPECT_FALSE(vex::test::runTask([&]() { return stranger->Write(asio::buffer("hello", 5)); }));
  auto strangerAccepted =
      vex::test::runTask([&]() { return WithTimeout(listener->AcceptKCP(), 300ms); });
  EXPECT_FALSE(strangerAccepted.ok()) << "a session from another address";
  EXPECT_GT(stranger->Stats().outPackets, 0u);
  EXPECT_EQ(stranger->Stats().inPackets, 0u) << "the stranger got datagrams back";

  auto allowed = NewClientSession(at, 150, 3, std::move(allowedSocket)).value();
  SetUdpSession(*allowed);
  auto accepting = vex::test::startTask([&]() { return listener->AcceptKCP(); });
  EXPECT_FALSE(vex::test::runTask([&]() { return allowed->Write(asio::buffer("hello", 5)); }));
  auto served = accepting.get();
  ASSERT_TRUE(served.ok()) << served.error().message();
  SetUdpSession(*served.value());
  spawn([s = served.value()]() { return echo(s); });
  std::vector<std::uint8_t> buf(5);
  auto [n, err] = vex::test::runTask([&]() { return ReadFull(*allowed, asio::buffer(buf)); });
  EXPECT_FALSE(err);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), "hello");
  EXPECT_EQ(stranger->Stats().inPackets, 0u);

  listener->Close();
  allowed->Close();
  udp::socket again(engine().executor(), allowedAt);
  const auto errorsBefore = served.value()->Stats().inErrors;
  auto restarted = NewClientSession(at, 150, 3, std::move(again)).value();
  EXPECT_FALSE(vex::test::runTask([&]() { return restarted->Write(asio::buffer("again", 5)); }));
  for (int waited = 0; waited < 200 && served.value()->Stats().inErrors == errorsBefore; ++waited) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(served.value()->Stats().inErrors, errorsBefore) << "the new conversation arrived";
  auto read = vex::test::runTask(
      [&]() { return WithTimeout(served.value()->Read(asio::buffer(buf)), 100ms); });
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().Is(errc::timeout)) << "the served session was ended";
  stranger->Close();
  restarted->Close();
  served.value()->Close();
}

TEST(KcpSession, MultiplexerCarriesAHundredStreams) {
  auto listener = ServeConn(boundSocket(), 150, 3);
  ASSERT_TRUE(listener.ok());
  auto accepting = vex::test::startTask([l = listener.value()]() { return l->AcceptKCP(); });
  const udp::endpoint at(listener.value()->Addr().ip, listener.value()->Addr().port);
  auto client = dial(at);
  // The acceptor sees the session once the first datagram arrives: the opener's handshake.
  auto opener = mux::Mux::NewMux(client, "kcp", 0);
  auto accepted = accepting.get();
  ASSERT_TRUE(accepted.ok());
  SetUdpSession(*accepted.value());
  auto acceptor = mux::Mux::NewMux(accepted.value(), "tcp", 60);

  constexpr int streams = 100;
  constexpr std::size_t size = 64 * 1024;
  auto serving = vex::test::startTask([&]() -> asio::awaitable<std::string> {
    for (int i = 0; i < streams; ++i) {
      auto s = co_await acceptor->Accept();
      if (!s) co_return s.error().message();
      spawn([c = s.value()]() -> asio::awaitable<void> {
        std::vector<std::uint8_t> buf(16384);
        for (;;) {
          auto [n, err] = co_await c->Read(asio::buffer(buf));
          if (err || co_await c->Write(asio::buffer(buf.data(), n))) break;
        }
      });
    }
    co_return std::string();
  });
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < streams; ++i) {
    results.push_back(vex::test::startTask([&, i]() -> asio::awaitable<std::string> {
      auto s = co_await opener->NewConn();
      if (!s) co_return s.error().message();
      auto stream = s.value();
      const auto data = pattern(size, static_cast<unsigned>(i + 10));
      auto writing =
          vex::test::startTask([stream, &data]() { return stream->Write(asio::buffer(data)); });
      std::vector<std::uint8_t> back(size);
      auto [n, err] = co_await ReadFull(*stream, asio::buffer(back));
      while (writing.wait_for(0s) != std::future_status::ready) co_await SleepFor(1ms);
      if (err) co_return "stream " + std::to_string(i) + ": " + err.message();
      if (back != data) co_return "stream " + std::to_string(i) + ": bytes differ";
      stream->Close();
      co_return std::string();
    }));
  }
  for (auto& r : results) EXPECT_EQ(r.get(), "");
  EXPECT_EQ(serving.get(), "");
  opener->Close();
  acceptor->Close();
  listener.value()->Close();
}

}  // namespace
}  // namespace vex::kcp::test
