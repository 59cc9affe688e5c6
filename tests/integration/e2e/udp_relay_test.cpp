// UDP through the whole tunnel: outside peers reach a UDP echo behind the client through
// "udp5" streams, one per peer; records the client cannot use are skipped or end the relay.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"

#include "common/async/timeout.hpp"
#include "common/udp_datagram.hpp"
#include "conn/framing.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vex::e2e {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::runTask;
using udp = asio::ip::udp;

testserver::ServerOptions udpPort(std::string target) {
  testserver::ServerOptions options;
  options.publicPorts = {{.connType = "udp5", .target = std::move(target)}};
  return options;
}

// Sends `text` to `to` and gives the next datagram that comes back ("" after 5 s).
asio::awaitable<std::string> exchange(udp::socket& socket, udp::endpoint to, std::string text) {
  auto [sendError, sent] =
      co_await socket.async_send_to(asio::buffer(text), to, asio::as_tuple(asio::use_awaitable));
  if (sendError) co_return "";
  std::array<char, 2048> buffer{};
  udp::endpoint from;
  auto got = co_await (
      socket.async_receive_from(asio::buffer(buffer), from, asio::as_tuple(asio::use_awaitable)) ||
      SleepFor(5s));
  if (got.index() != 0) co_return "";
  auto [ec, n] = std::get<0>(got);
  co_return ec ? "" : std::string(buffer.data(), n);
}

TEST(UdpRelayTest, DatagramsOfEachPeerGoBothWaysThroughTheirOwnStream) {
  UdpEcho target;
  Session session(udpPort(target.address()));
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  const NetAddr port = session.server().publicAddrs().at(0);
  const udp::endpoint to(port.ip, port.port);

  const auto answers = runTask([&]() -> asio::awaitable<std::vector<std::string>> {
    const auto executor = co_await asio::this_coro::executor;
    const udp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    udp::socket first(executor, loopback);
    udp::socket second(executor, loopback);
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
      got.push_back(co_await exchange(first, to, "first-" + std::to_string(i)));
      got.push_back(co_await exchange(second, to, "second-" + std::to_string(i)));
    }
    co_return got;
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"first-0", "second-0", "first-1", "second-1",
                                               "first-2", "second-2"}));
  EXPECT_EQ(session.log().count("trace", "new udp5 connection with the goal of " +
                                             target.address() + ", remote address:127.0.0.1:"),
            2u)
      << session.log().dump();
}

Bytes record(const vex::Addr& to, std::string_view data) {
  Bytes out;
  (void)UDPDatagram{UDPHeader{0, 0, to}, Bytes(data.begin(), data.end())}.Write(out);
  return out;
}

// Records written by the server itself: one whose address does not resolve is skipped, the
// next one is delivered and answered, and one with an address type the client does not know
// ends the relay.
TEST(UdpRelayTest, AnUnresolvableAddressIsSkippedAndAnUnknownTypeEndsTheRelay) {
  UdpEcho target;
  Session session;
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  const std::uint16_t echoPort = static_cast<std::uint16_t>(
      std::stoi(target.address().substr(target.address().rfind(':') + 1)));

  struct Outcome {
    std::string answer;
    std::string answerFrom;
    bool endedAfterBadType = false;
  };
  const Outcome outcome = runTask([&]() -> asio::awaitable<Outcome> {
    Link link;
    link.ConnType = "udp5";
    link.Host = target.address();
    auto stream = co_await session.server().OpenStream(link);
    if (!stream) co_return Outcome{};
    Stream& s = *stream.value();
    // "a..b" has an empty label: the resolver refuses it without asking any name server.
    // (Records are named first: GCC 12 mishandles such temporaries inside co_await.)
    const Bytes unresolvable = record({kAddrDomain, "a..b", 9}, "lost");
    const Bytes deliverable = record({kAddrIPv4, "127.0.0.1", echoPort}, "found");
    co_await s.Write(asio::buffer(unresolvable));
    co_await s.Write(asio::buffer(deliverable));
    Outcome result;
    std::array<std::uint8_t, 4> prefix{};
    if ((co_await ReadFull(s, asio::buffer(prefix))).err) co_return result;
    Bytes answer(static_cast<std::size_t>(decodeInt32(prefix)));
    if ((co_await ReadFull(s, asio::buffer(answer))).err) co_return result;
    std::span<const std::uint8_t> input(answer);
    if (auto datagram = ReadUDPDatagram(input)) {
      result.answer.assign(datagram->Data.begin(), datagram->Data.end());
      if (datagram->Header && datagram->Header->Addr) {
        result.answerFrom = datagram->Header->Addr->String();
      }
    }
    const Bytes badType = {0, 0, 0, 9, 1, 2, 3, 4, 0, 80, 'x'};
    co_await s.Write(asio::buffer(badType));
    const Bytes rest = co_await readToEnd(s);
    result.endedAfterBadType = rest.empty();
    co_return result;
  });
  EXPECT_EQ(outcome.answer, "found");
  EXPECT_EQ(outcome.answerFrom, target.address());
  EXPECT_TRUE(outcome.endedAfterBadType);
  EXPECT_EQ(session.log().count("error", "build remote addr err "), 1u) << session.log().dump();
  EXPECT_EQ(session.log().count("error", "unpack data error addr not support"), 1u)
      << session.log().dump();
  EXPECT_TRUE(session.client().IsConnected());
}

}  // namespace
}  // namespace vex::e2e
