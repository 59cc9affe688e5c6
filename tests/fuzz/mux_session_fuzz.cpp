// Fuzz target: the multiplexer's frame reader and dispatch, fed as the byte stream of a
// session's connection. The session opens one stream of its own and accepts every stream
// the input opens; each stream is read to its end and written to, so that data, window and
// close frames reach live streams. When the input ends the session must close, and once
// every task has ended nothing may still hold it. The session runs on the fuzzer's thread.
#include "fuzz/feed_stream.hpp"
#include "fuzz/quiet.hpp"
#include "fuzz/run.hpp"
#include "mux/mux.hpp"

#include <array>

namespace {

using namespace vex;

const bool kQuiet = fuzz::silenceLogs();

// Reads `stream` until it fails, then closes it; a concurrent write of more than one
// segment waits on the peer's window.
void useStream(const std::shared_ptr<mux::conn>& stream) {
  spawnOn(stream->get_executor(), [stream]() -> asio::awaitable<void> {
    static const std::array<std::uint8_t, 5000> payload{};
    (void)co_await stream->Write(asio::buffer(payload));
  });
  spawnOn(stream->get_executor(), [stream]() -> asio::awaitable<void> {
    std::array<std::uint8_t, 1024> buffer{};
    for (;;) {
      auto read = co_await stream->Read(asio::buffer(buffer));
      if (read.err) break;
    }
    stream->Close();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kQuiet;
  const auto input = fuzz::splitInput(data, size);
  std::weak_ptr<mux::Mux> session;
  fuzz::runHere([&]() -> asio::awaitable<void> {
    const auto executor = fuzz::hereExecutor();
    auto connection = fuzz::FeedStream::New(executor, input.bytes, input.maxPiece);
    mux::MuxOptions options;
    options.openTimeout = std::chrono::seconds(2);
    options.closeDeadline = std::chrono::milliseconds(100);
    options.executor = executor;
    auto mux = mux::Mux::NewMux(connection, "tcp", 0, options);
    session = mux;
    spawnOn(executor, [mux]() -> asio::awaitable<void> {
      auto opened = co_await mux->NewConn();
      if (opened) useStream(opened.value());
    });
    for (;;) {
      auto accepted = co_await mux->Accept();
      if (!accepted) break;
      useStream(accepted.value());
    }
    (void)mux->Close();
  });
  if (!session.expired()) {
    std::fprintf(stderr, "fuzz: the session outlived every task of the input\n");
    std::abort();
  }
  return 0;
}
