// Fuzz target: the request reader of the HTTP mode, reading requests from a stream that
// delivers the input in pieces and forwarding them to a stream that takes everything. Every
// byte forwarded is counted, once.
#include "client/http_relay.hpp"
#include "fuzz/feed_stream.hpp"
#include "fuzz/quiet.hpp"
#include "fuzz/require.hpp"
#include "fuzz/run.hpp"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <cstdint>

namespace {

using namespace vex;

const bool kQuiet = fuzz::silenceLogs();

class NullLogger final : public Logger {
 public:
  void Error(std::string_view, std::span<const FormatArg>) override {}
  void Info(std::string_view, std::span<const FormatArg>) override {}
  void Trace(std::string_view, std::span<const FormatArg>) override {}
  void Warn(std::string_view, std::span<const FormatArg>) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kQuiet;
  const auto input = fuzz::splitInput(data, size);
  fuzz::runHere([&]() -> asio::awaitable<void> {
    auto client =
        fuzz::FeedStream::New(co_await asio::this_coro::executor, input.bytes, input.maxPiece);
    auto server = fuzz::FeedStream::New(co_await asio::this_coro::executor, {}, 1);
    const SessionLog log(std::make_shared<NullLogger>());
    std::atomic<std::uint64_t> counted{0};
    co_await ForwardHttpRequests(*client, *server, log, &counted);
    fuzz::require(counted.load() == server->bytesWritten(),
                  "the bytes counted differ from the bytes forwarded");
  });
  return 0;
}
