// The generic accept loop: serve every stream a listener yields, each on a task of its own.
#pragma once

#include "conn/listener.hpp"

#include <functional>

namespace vex {

using StreamHandler = std::function<asio::awaitable<void>(StreamPtr)>;

// Accepts until the listener is closed (its error text names a closed connection or a
// closed multiplexer: the loop ends without a message). Any other accept error is logged as
// a warning and accepting goes on; an accept that yields nothing and no error ends the loop
// with the warning "nil connection".
asio::awaitable<void> Accept(ListenerPtr listener, StreamHandler handler);

}  // namespace vex
