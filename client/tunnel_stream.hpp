// Serving one tunnel stream: read its Link record, reach the target, and relay — byte for
// byte for TCP (optionally behind a PROXY protocol header), request by request for HTTP,
// datagram by datagram for UDP. A stream's failure ends that stream only.
#pragma once

#include "client/logger.hpp"
#include "client/stream_gate.hpp"
#include "conn/stream.hpp"
#include "relay/traffic.hpp"

namespace vex {

// `gate` is the session's: a stream it does not admit is closed at once, one whose link
// does not arrive within its limit is closed then, and the target is dialled in one of its
// slots. With a meter, an admitted stream counts as open on it while it is served, and its
// relayed bytes are counted (TCP and HTTP).
asio::awaitable<void> handleChan(StreamPtr stream, SessionLog log, StreamGatePtr gate,
                                 TrafficMeterPtr traffic = nullptr);

}  // namespace vex
