// Length-prefixed contents through Conn over loopback TCP, against the same bytes moved by a
// bare Asio socket: the cost of the stream interface and of Conn's framing.
#include "common/engine.hpp"
#include "conn/conn.hpp"
#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

namespace {

using namespace vex;
using tcp = asio::ip::tcp;

// Times the same exchange on bare sockets and through Conn, so that the gap between the two rates
// is what Conn costs. Each benchmark takes a connected pair from socketPair and gives run a
// coroutine that writes at one end and then reads at the other, 200 times, which spreads the cost
// of starting it.
constexpr int kRoundTripsPerIteration = 200;

// Blocks the calling thread until the coroutine has ended, so tasks may capture the caller's
// locals by reference; get() rethrows what the coroutine threw.
template <class Task>
auto run(Task&& task) {
  return asio::co_spawn(engine().executor(), std::forward<Task>(task), asio::use_future).get();
}

std::pair<tcp::socket, tcp::socket> socketPair() {
  tcp::acceptor acceptor(engine().context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket client(engine().context());
  // Succeeds before accept is called, because the listening socket queues the connection; one
  // thread can thus set up both ends.
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  client.set_option(tcp::no_delay(true));
  server.set_option(tcp::no_delay(true));
  return {std::move(client), std::move(server)};
}

// Baseline: prefix and content written in one call, read back as prefix then content.
void BM_BareSocketRoundTrip(benchmark::State& state) {
  auto [client, server] = socketPair();
  const auto size = static_cast<std::size_t>(state.range(0));
  Bytes framed(4 + size, 'x');
  // Low byte first: 4096 is 0x1000, so the prefix is 00 10 00 00. With the upper two bytes zero,
  // sizes must stay below 65536.
  framed[0] = static_cast<std::uint8_t>(size);
  framed[1] = static_cast<std::uint8_t>(size >> 8);
  framed[2] = framed[3] = 0;
  for (auto _ : state) {
    run([&]() -> asio::awaitable<void> {
      Bytes prefix(4);
      Bytes content(size);
      for (int i = 0; i < kRoundTripsPerIteration; ++i) {
        // Reading starts only after this write is done, so the whole message must fit in the
        // sockets' buffers.
        co_await asio::async_write(client, asio::buffer(framed), asio::use_awaitable);
        co_await asio::async_read(server, asio::buffer(prefix), asio::use_awaitable);
        co_await asio::async_read(server, asio::buffer(content), asio::use_awaitable);
      }
    });
  }
  // Counts content without the prefix, as the Conn benchmark does, to keep the rates comparable.
  state.SetBytesProcessed(state.iterations() * kRoundTripsPerIteration * static_cast<long>(size));
}

void BM_ConnRoundTrip(benchmark::State& state) {
  auto [clientSocket, serverSocket] = socketPair();
  Conn client(TcpStream::Adopt(std::move(clientSocket)));
  Conn server(TcpStream::Adopt(std::move(serverSocket)));
  const Bytes content(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    run([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kRoundTripsPerIteration; ++i) {
        co_await client.WriteLenContent(content);
        auto received = co_await server.GetShortLenContent();
        benchmark::DoNotOptimize(received);
      }
    });
  }
  state.SetBytesProcessed(state.iterations() * kRoundTripsPerIteration *
                          static_cast<long>(content.size()));
}

// Real time, because the benchmark's own thread mostly waits in run and its CPU time would miss
// the work.
BENCHMARK(BM_BareSocketRoundTrip)->Arg(64)->Arg(4096)->Arg(32768)->UseRealTime();
BENCHMARK(BM_ConnRoundTrip)->Arg(64)->Arg(4096)->Arg(32768)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
