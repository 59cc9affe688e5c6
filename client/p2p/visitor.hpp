// Taking the visitor's KCP session off the punched socket's listener, which serves the
// visitor's address alone.
#pragma once

#include "kcp/listener.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace vex {

// The listener's first session. Fails when accepting fails or, with "no session from the
// visitor <visitor>: i/o timeout", when none has come within `limit`.
asio::awaitable<Result<kcp::UdpSessionPtr>> acceptVisitor(
    std::shared_ptr<kcp::KcpListener> listener, std::string visitor,
    std::chrono::steady_clock::duration limit);

}  // namespace vex
