// Wrapped tunnel streams: with Crypt the server's end is a TLS server and the client's a TLS
// client; with Compress both ends speak Snappy framing; with both, TLS alone. A round trip
// through an echo target only comes back intact when both ends agree.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex::e2e {
namespace {

using test::runTask;

// Random bytes with every other 100,000-byte stretch replaced by repeated text, so Snappy
// sends both compressed and stored chunks, and chunk edges fall at changing offsets.
Bytes mixedPattern(std::size_t size) {
  Bytes bytes = pattern(size, 11);
  constexpr std::size_t kStretch = 100'000;
  const std::string_view text = "the same line again and again; ";
  for (std::size_t at = kStretch; at < size; at += 2 * kStretch) {
    for (std::size_t i = at; i < std::min(size, at + kStretch); ++i) {
      bytes[i] = static_cast<std::uint8_t>(text[i % text.size()]);
    }
  }
  return bytes;
}

struct Wrapping {
  bool crypt;
  bool compress;
  const char* name;
};

class WrappingTest : public testing::TestWithParam<Wrapping> {};

// One test per wrapping, so that each stays within seconds.
TEST_P(WrappingTest, RoundTripsSixteenMebibytes) {
  constexpr std::size_t kBytes = 16 * 1024 * 1024;
  TcpTarget target(echo);
  testserver::ServerOptions options;
  options.publicPorts = {{.target = target.address()}};
  options.crypt = GetParam().crypt;
  options.compress = GetParam().compress;
  Session session(std::move(options));
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  const bool intact = runTask([&]() -> asio::awaitable<bool> {
    auto outside = co_await dialOutside(session.publicAddress());
    if (!outside) co_return false;
    co_return co_await roundTrip(outside.value(), mixedPattern(kBytes));
  });
  EXPECT_TRUE(intact) << session.log().dump();
}

INSTANTIATE_TEST_SUITE_P(Wrappings, WrappingTest,
                         testing::Values(Wrapping{true, false, "Tls"},
                                         Wrapping{false, true, "Snappy"},
                                         Wrapping{true, true, "BothGiveTls"}),
                         [](const testing::TestParamInfo<Wrapping>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace vex::e2e
