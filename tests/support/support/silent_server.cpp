// The silent server: connections are accepted and held open until the server goes.
#include "support/silent_server.hpp"

#include "common/engine.hpp"

#include <stdexcept>

namespace vex::test {

SilentServer::SilentServer() {
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  if (!listener) throw std::runtime_error(listener.error().message());
  listener_ = listener.value();
  spawn([listener = listener_, mu = mu_, held = held_]() -> asio::awaitable<void> {
    for (;;) {
      auto accepted = co_await listener->Accept();
      if (!accepted) co_return;
      std::lock_guard lock(*mu);
      held->push_back(accepted.value());
    }
  });
}

SilentServer::~SilentServer() {
  listener_->Close();
  std::lock_guard lock(*mu_);
  for (auto& stream : *held_) stream->Close();
}

}  // namespace vex::test
