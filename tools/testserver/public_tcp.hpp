// A public TCP port of the server: every outside connection becomes one tunnel stream, and
// bytes are relayed both ways until either end closes. Serves "tcp" and "http" Links alike:
// to the server an HTTP connection is only bytes.
#pragma once

#include "conn/listener.hpp"
#include "testserver/tunnel_stream.hpp"

namespace vex::testserver {

// Accepts until `listener` is closed. Each stream's Link is `link` with `RemoteAddr` set to
// the outside party's address.
asio::awaitable<void> ServeTcpPublic(ListenerPtr listener, Link link, StreamOpener open);

}  // namespace vex::testserver
