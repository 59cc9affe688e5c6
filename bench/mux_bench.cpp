// The multiplexer's costs, each against a baseline measured in the same run:
// - bulk data through two sessions over loopback TCP (one stream, eight streams) against the
//   same bytes through a bare loopback TCP stream, and the same two cases with TLS over the
//   connection (sessions over TLS, and bare TLS streams);
// - packing and unpacking frames against copying the same bytes;
// - the chained ring queue against a mutex-guarded deque.
#include "common/engine.hpp"
#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"
#include "conn/tls_stream.hpp"
#include "mux/buf_chain.hpp"
#include "mux/chunk_reader.hpp"
#include "mux/frame.hpp"
#include "mux/mux.hpp"
#include "mux_loopback.hpp"
#include "testserver/self_signed.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>

namespace {

using namespace vex;
using namespace vex::mux;

// Both argument values divide this evenly. One stream carries 64 MiB, or 2048 chunks of 32 KiB;
// eight streams carry 8 MiB each, or 256 chunks.
constexpr std::size_t transferSize = 64 * 1024 * 1024;
constexpr std::size_t chunkSize = 32 * 1024;

template <class Task>
auto run(Task&& task) {
  return vex::test::runTask(std::forward<Task>(task), std::chrono::minutes(5));
}

// Writes whole chunks only, so `size` must be a multiple of `chunkSize`. Otherwise the last write
// would put more on the stream than `receiveBytes` waits for, and the surplus would spill into the
// next round.
asio::awaitable<void> sendBytes(Stream& stream, std::size_t size) {
  std::vector<std::uint8_t> chunk(chunkSize, 0x5A);
  for (std::size_t sent = 0; sent < size; sent += chunk.size()) {
    if (co_await stream.Write(asio::buffer(chunk))) co_return;
  }
}

// Counts what really arrives, since a read may return less than the buffer holds. As the writer
// sends exactly `size` bytes, the stream is empty again when this returns.
asio::awaitable<void> receiveBytes(Stream& stream, std::size_t size) {
  std::vector<std::uint8_t> buffer(chunkSize * 2);
  for (std::size_t received = 0; received < size;) {
    auto [n, err] = co_await stream.Read(asio::buffer(buffer));
    if (err) co_return;
    received += n;
  }
}

// Moves `size` bytes over each pair (writer end, reader end) at once. Each end's task runs on
// its stream's own context, as a relay runs at its session's home.
void transfer(const std::vector<std::pair<StreamPtr, StreamPtr>>& pairs, std::size_t size) {
  std::vector<std::future<void>> running;
  for (const auto& [writer, reader] : pairs) {
    running.push_back(vex::test::startTaskOn(writer->get_executor(),
                                             [w = writer, size]() { return sendBytes(*w, size); }));
    running.push_back(vex::test::startTaskOn(
        reader->get_executor(), [r = reader, size]() { return receiveBytes(*r, size); }));
  }
  // All tasks are started before the first wait, so the pairs compete with each other. Waiting for
  // the readers too makes a round last until the final byte has arrived, not just until it was
  // written.
  for (auto& r : running) r.get();
}

// Returns the dialing end first, so in `transfer` that end writes and the accepted end reads. Port
// "0" lets the system pick a free port, which is then read back for the dial.
std::pair<StreamPtr, StreamPtr> tcpPair() {
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0").value();
  const std::string port = std::to_string(listener->Addr().port);
  // Started without waiting, because this thread still has to make the dial that the accept is to
  // receive.
  auto accepted = vex::test::startTask([listener]() { return listener->Accept(); });
  auto dialed = run([&]() { return TcpStream::Dial(engine().executor(), "127.0.0.1", port); });
  auto server = accepted.get();
  listener->Close();
  return {dialed.value(), server.value()};
}

// A loopback TCP connection with TLS over it, both ends handshaken.
std::pair<StreamPtr, StreamPtr> tlsPair() {
  auto [dialed, accepted] = tcpPair();
  auto client = TlsStream::Client(dialed, makeTlsClientContext(), "localhost");
  auto server = TlsStream::Server(accepted, testserver::keptCertificate().value().context);
  auto shaken = run([&]() -> asio::awaitable<bool> {
    using namespace asio::experimental::awaitable_operators;
    // Each side of a handshake waits for messages from the other, so the two must run at once;
    // awaiting them one after the other would hang. Each result is an error value, and the lambda
    // yields true only if both are unset.
    auto [clientDone, serverDone] = co_await (client->Handshake() && server->Handshake());
    co_return !clientDone && !serverDone;
  });
  if (!shaken) throw std::runtime_error("TLS handshake failed");
  return {client, server};
}

// Moves the transfer over `streams` pairs made by `makePair`, one pair per stream.
void bareStreams(benchmark::State& state, std::pair<StreamPtr, StreamPtr> (*makePair)()) {
  // The pairs are built before the timed loop, so connecting and handshaking cost nothing in the
  // result.
  const auto streams = static_cast<std::size_t>(state.range(0));
  std::vector<std::pair<StreamPtr, StreamPtr>> pairs;
  for (std::size_t i = 0; i < streams; ++i) pairs.push_back(makePair());
  const std::size_t each = transferSize / streams;
  for (auto _ : state) transfer(pairs, each);
  // Counts `each * streams` rather than `transferSize`, so the figure stays exact even for a
  // stream count that does not divide the total.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * each * streams));
  for (auto& [a, b] : pairs) {
    a->Close();
    b->Close();
  }
}

// Moves the transfer over `streams` streams of the two sessions of `loopback`.
void muxStreams(benchmark::State& state, mux::test::MuxLoopback& loopback) {
  const auto streams = static_cast<std::size_t>(state.range(0));
  std::vector<std::pair<StreamPtr, StreamPtr>> pairs;
  for (std::size_t i = 0; i < streams; ++i) {
    // One stream is opened and accepted per turn, which keeps the two ends of each pair matched.
    // The reference captures are good because `accepting.get()` finishes before the turn ends.
    auto accepting = vex::test::startTask([&]() { return loopback.acceptor->Accept(); });
    auto opened = run([&]() { return loopback.opener->NewConn(); });
    pairs.emplace_back(opened.value(), accepting.get().value());
  }
  const std::size_t each = transferSize / streams;
  for (auto _ : state) transfer(pairs, each);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * each * streams));
}

void BM_RawTcp(benchmark::State& state) {
  bareStreams(state, tcpPair);
}

void BM_MuxStreams(benchmark::State& state) {
  // The temporary from `Make` lives until the end of this full expression, so it lasts through the
  // whole `muxStreams` call.
  muxStreams(state, *mux::test::MuxLoopback::Make());
}

void BM_RawTls(benchmark::State& state) {
  bareStreams(state, tlsPair);
}

// TLS lies beneath the sessions here, so eight streams share one TLS connection, whereas
// `BM_RawTls` opens eight of them.
void BM_MuxStreamsTls(benchmark::State& state) {
  auto [dialed, accepted] = tlsPair();
  mux::test::MuxLoopback loopback{Mux::NewMux(dialed, "tcp", 60, {}),
                                  Mux::NewMux(accepted, "tcp", 60, {})};
  muxStreams(state, loopback);
}

// The argument is the stream count read through `state.range(0)`. Wall time is used because the
// benchmark thread mostly waits on futures, so its own CPU time would say little about the
// transfer.
BENCHMARK(BM_RawTcp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MuxStreams)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTls)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MuxStreamsTls)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// An endless run of the same packed frames, to unpack from memory.
class RepeatingStream final : public Stream {
 public:
  explicit RepeatingStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  executor_type get_executor() override { return engine().executor(); }
  void Close() override {}
  NetAddr LocalAddr() const override { return {}; }
  NetAddr RemoteAddr() const override { return {}; }
  void SetReadDeadline(Deadline) override {}
  void SetWriteDeadline(Deadline) override {}

 protected:
  // No position is kept: each read starts again at the first byte. The buffer must therefore hold
  // at least all of `bytes_`, or the next read would restart in the middle of a frame.
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::memcpy(buffer.data(), bytes_.data(), n);
    complete(std::move(handler), {}, n);
  }
  // Discards the data and reports all of it as written.
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override {
    complete(std::move(handler), {}, buffer.size());
  }

 private:
  Bytes bytes_;
};

// Each iteration handles this many frames, and all three frame benchmarks count items the same
// way, so their rates compare directly.
constexpr int framesPerRound = 1000;

void BM_CopyFrameBytes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Bytes source(size + contentHeaderSize, 1);
  Bytes target(size + contentHeaderSize);
  for (auto _ : state) {
    for (int i = 0; i < framesPerRound; ++i) {
      std::memcpy(target.data(), source.data(), source.size());
      // Nothing reads `target`, so without this the compiler could drop the copy.
      benchmark::DoNotOptimize(target.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * framesPerRound);
}

void BM_PackFrames(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes content(size, 1);
  Bytes out;
  out.reserve(size + contentHeaderSize);
  for (auto _ : state) {
    for (int i = 0; i < framesPerRound; ++i) {
      // `Pack` appends to its output, so the buffer is emptied for every frame. The storage
      // reserved above is reused, which keeps buffer growth out of the measurement; creating the
      // frame is included.
      out.clear();
      FramePtr frame = newFrame();
      frame->Set(flagData, 1, std::span<const std::uint8_t>(content));
      frame->Pack(out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * framesPerRound);
}

void BM_UnpackFrames(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Bytes wire;
  // Adds whole frames until at least 256 KiB are packed, so the run ends on a frame boundary and
  // can be repeated seamlessly.
  for (std::size_t i = 0; wire.size() < 256 * 1024; ++i) {
    FramePtr frame = newFrame();
    const Bytes content(size, 1);
    frame->Set(flagData, 1, std::span<const std::uint8_t>(content));
    frame->Pack(wire);
  }
  RepeatingStream stream(wire);
  // Sized to the full run, to suit the way `RepeatingStream` restarts. It lives outside the timed
  // loop so that unread bytes carry over to the next round.
  ChunkReader reader(stream, wire.size());
  for (auto _ : state) {
    // One task unpacks the whole round, which spreads the cost of starting and awaiting it over
    // 1000 frames.
    run([&]() -> asio::awaitable<void> {
      for (int i = 0; i < framesPerRound; ++i) {
        FramePtr frame = newFrame();
        auto result = co_await frame->UnPack(reader);
        benchmark::DoNotOptimize(result.n);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * framesPerRound);
}

BENCHMARK(BM_CopyFrameBytes)->Arg(64)->Arg(4085)->UseRealTime();
BENCHMARK(BM_PackFrames)->Arg(64)->Arg(4085)->UseRealTime();
BENCHMARK(BM_UnpackFrames)->Arg(64)->Arg(4085)->UseRealTime();

// The baseline queue: a deque under a mutex.
class LockedDeque {
 public:
  // Adds at the back while `popTail` takes from the front, so items leave in the order they came.
  // The names match `bufChain`, letting `queueRun` drive either queue.
  void pushHead(int* item) {
    std::lock_guard lock(mu_);
    items_.push_back(item);
  }
  int* popTail() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return nullptr;
    int* item = items_.front();
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mu_;
  std::deque<int*> items_;
};

// Each thread pushes a batch and pops as many; the queue is shared by all threads.
template <class Queue>
void queueRun(benchmark::State& state, Queue& queue) {
  constexpr int batch = 64;
  int item = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) queue.pushHead(&item);
    // Every thread pushes 64 before taking 64, so items remain for as long as some thread is still
    // owed one, and the retries end. A thread may pop another's pointer, which is harmless because
    // it is only compared with null.
    for (int i = 0; i < batch;) {
      if (queue.popTail() != nullptr) ++i;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch * 2);
}

void BM_LockedDeque(benchmark::State& state) {
  // Static because the library calls this function once per thread, and all of them must share one
  // queue. Equal pushes and pops leave it empty for the next run.
  static LockedDeque queue;
  queueRun(state, queue);
}

void BM_BufChain(benchmark::State& state) {
  static bufChain<int> queue(256);
  queueRun(state, queue);
}

BENCHMARK(BM_LockedDeque)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_BufChain)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
