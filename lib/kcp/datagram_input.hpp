// Routing one received datagram of a session into its protocol engine: a datagram in FEC
// framing passes the decoder (a data shard's own segments are read at once, shards rebuilt
// from parity follow as untrusted input); any other datagram is read as segments directly.
#pragma once

#include "kcp/fec.hpp"
#include "kcp/kcp.hpp"

#include <cstdint>
#include <span>

namespace vex::kcp {

// `decoder` is null for a session without FEC: FEC-framed datagrams are then refused.
// Returns how many of the inputs derived from the datagram were refused (0, 1 or more).
int InputDatagram(Kcp& kcp, FecDecoder* decoder, std::span<const std::uint8_t> datagram,
                  std::uint32_t now);

}  // namespace vex::kcp
