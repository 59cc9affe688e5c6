// Taking the visitor's KCP session off the punched socket's listener, and turning away
// every session that comes from anywhere else.
#pragma once

#include "kcp/listener.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace vex {

// The first session whose remote address is `visitor`; sessions from other addresses are
// closed as they come. Fails when accepting fails or, with an "i/o timeout" error, when
// no such session has come within `limit`.
asio::awaitable<Result<kcp::UdpSessionPtr>> acceptVisitor(
    std::shared_ptr<kcp::KcpListener> listener, std::string visitor,
    std::chrono::steady_clock::duration limit);

// Closes every further session until the listener is closed.
asio::awaitable<void> turnAwayOthers(std::shared_ptr<kcp::KcpListener> listener);

}  // namespace vex
