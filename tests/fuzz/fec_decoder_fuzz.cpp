// Fuzz target: the FEC decoder and the routing of datagrams into the KCP engine behind it,
// as a session with 10 data and 3 parity shards receives them. Whatever arrives, the decoder
// holds no more groups than allowed, rebuilt shards fit a datagram, and the engine accepts
// or refuses each input without harm.
#include "fuzz/datagrams.hpp"
#include "fuzz/require.hpp"
#include "kcp/datagram_input.hpp"

#include <array>

using namespace vex;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kDataShards = 10;
  constexpr int kParityShards = 3;
  kcp::FecDecoder decoder(kDataShards, kParityShards, {.expireMs = 500, .maxGroups = 3});
  kcp::Kcp engine(0x01020304, [](std::uint8_t*, std::size_t) {});
  std::array<std::uint8_t, 256 * 1400> received{};

  std::uint32_t now = 1000;
  fuzz::forEachDatagram({data, size}, [&](const fuzz::TimedDatagram& datagram) {
    now += datagram.elapsedMs * 8;
    kcp::InputDatagram(engine, &decoder, datagram.bytes, now);
    require(decoder.groupsHeld() <= 3, "the decoder holds more groups than allowed");
    // The held groups plus one spare storage kept for the next group.
    require(decoder.bytesHeld() <= 4 * (kDataShards + kParityShards) * kcp::kMtuLimit,
            "the decoder holds more shard storage than its groups need");
    while (engine.Recv(received) >= 0) {
    }
    engine.Flush(now);
  });
  return 0;
}
