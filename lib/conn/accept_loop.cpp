// The accept loop.
#include "conn/accept_loop.hpp"

#include "common/engine.hpp"
#include "common/logs.hpp"

#include <boost/asio/this_coro.hpp>

namespace vex {
namespace {

// Searches for the phrases anywhere in the text, so an error that wraps the cause in a longer
// message still counts as closed.
bool isListenerClosed(const std::string& text) {
  return text.find("use of closed network connection") != std::string::npos ||
         text.find("the mux has closed") != std::string::npos;
}

}  // namespace

asio::awaitable<void> Accept(ListenerPtr listener, StreamHandler handler) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto accepted = co_await listener->Accept();
    if (!accepted) {
      const std::string text = accepted.error().message();
      if (isListenerClosed(text)) co_return;
      logs::Warn("%s", text);
      continue;
    }
    StreamPtr stream = std::move(accepted.value());
    // A null stream has to be caught here, before a task is spawned that would hand it to the
    // handler.
    if (!stream) {
      logs::Warn("nil connection");
      co_return;
    }
    // The task takes its own copies of the handler and the stream, since the loop goes straight on
    // to the next accept without waiting for it.
    spawnOn(executor, [handler, stream]() -> asio::awaitable<void> { co_await handler(stream); });
  }
}

}  // namespace vex
