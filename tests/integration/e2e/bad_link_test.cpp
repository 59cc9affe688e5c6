// A stream whose Link does not decode ends alone: the client closes it without dialing, and
// the session and its other streams go on.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"

#include "conn/framing.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex::e2e {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Opens a stream, sends `body` as its first item, and reads until the client ends it.
asio::awaitable<Result<Bytes>> sendRecord(testserver::TestServer& server, std::string body) {
  auto stream = co_await server.OpenRawStream();
  if (!stream) co_return stream.error();
  auto framed = GetLenBytes(Bytes(body.begin(), body.end()));
  if (!framed) co_return framed.error();
  if (Error e = co_await stream.value()->Write(asio::buffer(*framed))) co_return e;
  co_return co_await readToEnd(*stream.value());
}

TEST(BadLinkTest, ARecordThatDoesNotDecodeEndsThatStreamOnly) {
  std::atomic<int> dialled{0};
  TcpTarget target([&](StreamPtr stream) {
    ++dialled;
    return echo(stream);
  });
  Session session;
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();

  // A stream that stays open across the bad ones, to show they leave it alone.
  Link good;
  good.ConnType = "tcp";
  good.Host = target.address();
  auto held = runTask([&] { return session.server().OpenStream(good); });
  ASSERT_TRUE(held.ok()) << held.error().message();

  const std::string bodies[] = {"not json", "null", "[1,2]", "\"tcp\""};
  for (const std::string& body : bodies) {
    auto left = runTask([&] { return sendRecord(session.server(), body); });
    ASSERT_TRUE(left.ok()) << body << ": " << left.error().message();
    EXPECT_TRUE(left->empty()) << body;
  }
  EXPECT_EQ(session.log().count("error", "get connection info from server error <nil>"),
            std::size(bodies))
      << session.log().dump();

  EXPECT_TRUE(runTask([&] { return roundTrip(held.value(), pattern(4096, 3)); }));
  EXPECT_EQ(dialled.load(), 1);
  EXPECT_TRUE(session.client().IsConnected());
}

}  // namespace
}  // namespace vex::e2e
