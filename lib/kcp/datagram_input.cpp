// Routing one received datagram into the FEC decoder and the protocol engine.
#include "kcp/datagram_input.hpp"

namespace vex::kcp {

int InputDatagram(Kcp& kcp, FecDecoder* decoder, std::span<const std::uint8_t> datagram,
                  std::uint32_t now) {
  // The type is little-endian in bytes 4 and 5; a datagram too short to hold it counts as type 0.
  const std::uint16_t type = datagram.size() >= kFecHeaderSize
                                 ? static_cast<std::uint16_t>(datagram[4] | (datagram[5] << 8))
                                 : std::uint16_t{0};
  if (type != kFecTypeData && type != kFecTypeParity) {
    return kcp.Input(datagram, now, true, false) != 0 ? 1 : 0;
  }
  if (datagram.size() < kFecHeaderSizePlus2 || decoder == nullptr) return 1;
  int refused = 0;
  // The callback runs inside Decode, so `refused` already includes the rebuilt shards when the
  // datagram's own segments are read.
  decoder->Decode(datagram, now, [&](std::span<const std::uint8_t> rebuilt) {
    if (kcp.Input(rebuilt, now, false, false) != 0) ++refused;
  });
  // A parity shard has no segments of its own to read.
  if (type == kFecTypeData &&
      kcp.Input(datagram.subspan(kFecHeaderSizePlus2), now, true, false) != 0) {
    ++refused;
  }
  return refused;
}

}  // namespace vex::kcp
