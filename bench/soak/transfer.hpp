// One transfer through the tunnel: connect to the public port, ask the target to echo, send a
// pseudo-random byte sequence in chunks of random sizes while reading the echo back, and
// compare every byte that comes back with the sequence sent.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

struct TransferPlan {
  std::uint16_t port = 0;
  std::uint64_t bytes = 0;
  std::uint64_t seed = 0;
  // When set, the transfer is given up (the socket closed, with a reset if `reset`) once this
  // many bytes have come back: the tunnel must clean up streams its outside party drops.
  std::uint64_t abandonAt = 0;
  bool abandon = false;
  bool reset = false;
  double stallSeconds = 20;  // no progress for this long ends the transfer
};

enum class Outcome {
  Unreachable,  // the connection was refused: nothing listens on the public port
  Completed,    // every byte came back unchanged
  Abandoned,    // given up on purpose; every byte read until then was right
  Cut,          // the connection ended or failed before every byte came back
  Stalled,      // no progress for the stall limit
  Corrupted,    // a byte came back changed, or more bytes came back than were sent
};

struct TransferResult {
  Outcome outcome = Outcome::Unreachable;
  std::uint64_t received = 0;  // bytes that came back (and were right)
  std::string detail;          // what ended it, for the failure report
};

TransferResult runTransfer(const TransferPlan& plan);

const char* outcomeName(Outcome outcome);

}  // namespace soak
