// Fuzz target: the bridge handshake reading the server's answers (its version text and
// its verdict on the key) from a stream that delivers the input and then ends.
#include "client/bridge.hpp"
#include "fuzz/feed_stream.hpp"
#include "fuzz/quiet.hpp"
#include "fuzz/run.hpp"

#include <boost/asio/this_coro.hpp>

namespace {

const bool kQuiet = vex::fuzz::silenceLogs();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vex;
  (void)kQuiet;
  const auto input = fuzz::splitInput(data, size);
  fuzz::runHere([&]() -> asio::awaitable<void> {
    auto stream =
        fuzz::FeedStream::New(co_await asio::this_coro::executor, input.bytes, input.maxPiece);
    Conn conn(stream);
    (void)co_await BridgeExchange(conn, "a-verify-key", "main");
  });
  return 0;
}
