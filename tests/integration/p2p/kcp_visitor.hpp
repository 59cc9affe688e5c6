// The far side of a punched path in tests: a visitor that dials our KCP listener from its
// punched port and runs a multiplexer over the session, and a stranger that dials it from
// anywhere else.
#pragma once

#include "mux/mux.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>

namespace vex::test {

// A KCP session (FEC 150/3, the peer-to-peer tuning) from 127.0.0.1:`fromPort` to `client`,
// and a multiplexer over it whose unanswered-ping limit is `threshold`.
Result<std::shared_ptr<mux::Mux>> dialKcpMux(std::uint16_t fromPort,
                                             boost::asio::ip::udp::endpoint client, int threshold,
                                             mux::MuxOptions options);

}  // namespace vex::test
