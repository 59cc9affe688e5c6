// Serving one tunnel stream: read its Link record, reach the target, and relay — byte for
// byte for TCP (optionally behind a PROXY protocol header), request by request for HTTP,
// datagram by datagram for UDP. A stream's failure ends that stream only.
#pragma once

#include "client/logger.hpp"
#include "conn/stream.hpp"
#include "relay/traffic.hpp"

namespace vex {

// With a meter, the stream counts as open on it while it is served, and its relayed bytes are
// counted (TCP and HTTP).
asio::awaitable<void> handleChan(StreamPtr stream, SessionLog log,
                                 TrafficMeterPtr traffic = nullptr);

}  // namespace vex
