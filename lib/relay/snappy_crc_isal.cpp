// The framing's CRC-32C by ISA-L, whose kernel uses the processor's CRC instructions.
#include "relay/snappy_framing.hpp"

#include <isa-l/crc.h>

namespace vex::snappy_framing {

std::uint32_t Crc32c(std::span<const std::uint8_t> data) {
  // ISA-L's iSCSI CRC neither pre- nor post-inverts; CRC-32C does both. Its prototype takes a
  // non-const pointer but only reads.
  return ~crc32_iscsi(const_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                      0xffffffffu);
}

}  // namespace vex::snappy_framing
