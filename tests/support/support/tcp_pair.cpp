// Loopback TCP pairs.
#include "support/tcp_pair.hpp"

#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"
#include "support/run_task.hpp"

#include <stdexcept>

namespace vex::test {

// Listens on a loopback port chosen by the system, dials it and accepts that connection in a task
// on the engine, then closes the listener. Errors come out as std::runtime_error. The lambda may
// capture locals by reference because runTask blocks until it ends.
TcpPair connectLoopback() {
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  if (!listener) throw std::runtime_error(listener.error().message());
  const auto port = std::to_string(listener.value()->Addr().port);
  auto pair = runTask([&]() -> asio::awaitable<Result<TcpPair>> {
    auto dialled = co_await TcpStream::Dial(engine().executor(), "127.0.0.1", port);
    auto accepted = co_await listener.value()->Accept();
    listener.value()->Close();
    if (!dialled) co_return dialled.error();
    if (!accepted) co_return accepted.error();
    co_return TcpPair{dialled.value(), accepted.value()};
  });
  if (!pair) throw std::runtime_error(pair.error().message());
  return pair.value();
}

}  // namespace vex::test
