// The far side of a punched path in tests: a visitor that dials our KCP listener from its
// punched port and runs a multiplexer over the session, and a stranger that dials it from
// anywhere else.
#pragma once

#include "kcp/session.hpp"
#include "mux/mux.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

namespace vex::test {

// A KCP session (FEC 150/3, the peer-to-peer tuning) from `host`:`fromPort` (0: a port the
// system picks) to `client`.
Result<kcp::UdpSessionPtr> dialKcp(std::string_view host, std::uint16_t fromPort,
                                   boost::asio::ip::udp::endpoint client);

// Such a session from 127.0.0.1:`fromPort`, and a multiplexer over it whose unanswered-ping
// limit is `threshold`.
Result<std::shared_ptr<mux::Mux>> dialKcpMux(std::uint16_t fromPort,
                                             boost::asio::ip::udp::endpoint client, int threshold,
                                             mux::MuxOptions options);

}  // namespace vex::test
