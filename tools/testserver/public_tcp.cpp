// The public TCP port: accept, open a tunnel stream, relay.
#include "testserver/public_tcp.hpp"

#include "common/logs.hpp"
#include "conn/accept_loop.hpp"
#include "relay/copy_wait_group.hpp"

namespace vex::testserver {

asio::awaitable<void> ServeTcpPublic(ListenerPtr listener, Link link, StreamOpener open) {
  StreamHandler relay = [link = std::move(link),
                         open = std::move(open)](StreamPtr outside) -> asio::awaitable<void> {
    Link own = link;
    own.RemoteAddr = outside->RemoteAddr().String();
    auto stream = co_await open(std::move(own));
    if (!stream) {
      logs::Warn("no tunnel stream for %s: %v", outside->RemoteAddr().String(), stream.error());
      outside->Close();
      co_return;
    }
    // The stream is already wrapped; the relay copies plain bytes.
    co_await CopyWaitGroup(stream.value(), outside, false, false);
  };
  co_await Accept(std::move(listener), std::move(relay));
}

}  // namespace vex::testserver
