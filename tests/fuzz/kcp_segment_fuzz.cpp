// Fuzz target: the KCP engine's input of segments from the peer. The engine has messages of
// its own in flight, so acknowledgements, window reports and retransmissions all meet live
// state; after every datagram it delivers what it can and flushes. Whatever arrives, the
// engine holds no more than its windows allow and never emits a datagram over its MTU.
#include "fuzz/datagrams.hpp"
#include "fuzz/require.hpp"
#include "kcp/kcp.hpp"

#include <array>
#include <vector>

namespace {

using namespace vex;
using fuzz::require;

constexpr std::uint32_t kConv = 0x01020304;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the engine's mode, the way sessions are tuned.
  const std::uint8_t mode = data[0];
  kcp::Kcp engine(kConv, [&](std::uint8_t*, std::size_t n) {
    require(n <= engine.mtu(), "a datagram larger than the MTU");
  });
  engine.SetStream((mode & 1) != 0);
  if ((mode & 2) != 0) engine.NoDelay(1, 10, 2, 1);
  engine.WndSize(32, 32 + (mode >> 2));

  std::vector<std::uint8_t> message(3000);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 8; ++i) engine.Send(message);

  std::uint32_t now = 1000;
  engine.Flush(now);
  std::array<std::uint8_t, 256 * 1400> received{};
  fuzz::forEachDatagram({data + 1, size - 1}, [&](const fuzz::TimedDatagram& datagram) {
    now += datagram.elapsedMs;
    engine.Input(datagram.bytes, now, true, (mode & 4) != 0);
    while (engine.Recv(received) >= 0) {
    }
    require(engine.receiveHeld() <= 2 * static_cast<std::size_t>(engine.rcvWnd()),
            "the receiving side holds more than its window");
    engine.Flush(now);
  });
  return 0;
}
