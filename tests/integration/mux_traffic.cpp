// Checked traffic through two multiplexer sessions over loopback.
#include "mux_traffic.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>
#include <vector>

namespace vex::mux::test {

using namespace std::chrono_literals;

// The byte at `offset` of stream `id`'s data in one direction.
std::uint8_t expectedByte(std::int32_t id, bool fromOpener, std::size_t offset) {
  return static_cast<std::uint8_t>(offset * 31 + static_cast<std::size_t>(id) * 7 +
                                   (fromOpener ? 1 : 0) + offset / 251);
}

// Writes `size` bytes in writes of varying length.
asio::awaitable<Error> sendAll(conn& stream, bool fromOpener, std::size_t size) {
  std::vector<std::uint8_t> chunk;
  std::size_t offset = 0;
  std::size_t step = 1;
  while (offset < size) {
    const std::size_t length = std::min(size - offset, 1 + (step++ * 7919) % 20000);
    chunk.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
      chunk[i] = expectedByte(stream.Id(), fromOpener, offset + i);
    }
    if (auto err = co_await stream.Write(asio::buffer(chunk))) co_return err;
    offset += length;
  }
  co_return Error();
}

namespace {

// Reads `size` bytes and checks each; the result names the first failure.
asio::awaitable<std::string> receiveAll(conn& stream, bool fromOpener, std::size_t size) {
  std::vector<std::uint8_t> buffer(16384);
  std::size_t offset = 0;
  while (offset < size) {
    auto [n, err] = co_await stream.Read(asio::buffer(buffer));
    if (err) co_return "read failed at " + std::to_string(offset) + ": " + err.message();
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] != expectedByte(stream.Id(), fromOpener, offset + i)) {
        co_return "wrong byte at " + std::to_string(offset + i);
      }
    }
    offset += n;
  }
  co_return std::string();
}

// Both directions of one stream, as seen from one end.
asio::awaitable<std::string> exchange(std::shared_ptr<conn> stream, bool isOpener,
                                      std::size_t size) {
  using asio::experimental::awaitable_operators::operator||;
  std::promise<std::string> received;
  auto receiving = received.get_future();
  auto receiver = [stream, isOpener, size, &received]() -> asio::awaitable<void> {
    received.set_value(co_await receiveAll(*stream, !isOpener, size));
  };
  spawn(std::move(receiver));
  auto sent = co_await sendAll(*stream, isOpener, size);
  // The receiving half runs on a task of its own; wait for it without blocking a thread.
  while (receiving.wait_for(0s) != std::future_status::ready) {
    asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
    co_await pause.async_wait(asio::use_awaitable);
  }
  if (sent) co_return "write failed: " + sent.message();
  co_return receiving.get();
}

}  // namespace

std::string moveManyStreams(int streams, std::size_t size) {
  auto pair = MuxLoopback::Make();
  // Both ends' exchanges go round all the contexts. Started from the accepting task, the
  // accepted ends would all stay on its one context and read far slower than their peers
  // write, until the queued pieces reach the session's memory budget.
  std::vector<asio::any_io_executor> contexts;
  for (unsigned i = 0; i < engine().contextCount(); ++i) contexts.push_back(engine().executor());

  std::vector<std::future<std::string>> results;
  auto accepting = vex::test::startTask([&]() -> asio::awaitable<std::string> {
    std::vector<std::future<std::string>> served;
    for (int i = 0; i < streams; ++i) {
      auto accepted = co_await pair->acceptor->Accept();
      if (!accepted) co_return accepted.error().message();
      served.push_back(vex::test::startTaskOn(
          contexts[static_cast<std::size_t>(i) % contexts.size()],
          [stream = accepted.value(), size]() { return exchange(stream, false, size); }));
    }
    for (auto& s : served) {
      while (s.wait_for(0s) != std::future_status::ready) {
        asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
        co_await pause.async_wait(asio::use_awaitable);
      }
      if (auto failure = s.get(); !failure.empty()) co_return failure;
    }
    co_return std::string();
  });
  for (int i = 0; i < streams; ++i) {
    results.push_back(vex::test::startTask([&]() -> asio::awaitable<std::string> {
      auto opened = co_await pair->opener->NewConn();
      if (!opened) co_return opened.error().message();
      co_return co_await exchange(opened.value(), true, size);
    }));
  }
  std::string failure;
  for (auto& result : results) {
    if (auto r = result.get(); failure.empty()) failure = r;
  }
  if (auto a = accepting.get(); failure.empty()) failure = a;
  if (failure.empty() && (pair->opener->IsClose() || pair->acceptor->IsClose())) {
    failure = "a session closed";
  }
  return failure;
}

}  // namespace vex::mux::test
