// Fuzz target: the reading side of SnappyConn, over a stream that delivers the input in
// pieces and then ends. Every read must end, with data or a failure, and the stream must
// end with a failure once the input is used up.
#include "fuzz/feed_stream.hpp"
#include "fuzz/quiet.hpp"
#include "fuzz/run.hpp"

#include <boost/asio/this_coro.hpp>
#include "relay/snappy_conn.hpp"

#include <array>

namespace {

const bool kQuiet = vex::fuzz::silenceLogs();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vex;
  (void)kQuiet;
  const auto input = fuzz::splitInput(data, size);
  fuzz::runHere([&]() -> asio::awaitable<void> {
    auto next =
        fuzz::FeedStream::New(co_await asio::this_coro::executor, input.bytes, input.maxPiece);
    auto snappy = SnappyConn::New(next);
    // Reads of varied sizes, so that decoded chunks are handed out in parts.
    std::array<std::uint8_t, 70000> buffer{};
    std::size_t want = input.maxPiece * 37 % buffer.size() + 1;
    for (;;) {
      auto read = co_await snappy->Read(asio::buffer(buffer.data(), want));
      if (read.err) break;
      want = (want * 7 + read.n) % buffer.size() + 1;
    }
    snappy->Close();
  });
  return 0;
}
