// The server's end of one tunnel stream: opened on the client's multiplexer, headed by its
// Link record, and wrapped the way the client will wrap its own end.
#pragma once

#include "conn/link.hpp"
#include "mux/mux.hpp"

#include <boost/asio/ssl/context.hpp>

#include <functional>
#include <memory>

namespace vex::testserver {

// How a public listener gets a stream for one outside party.
using StreamOpener = std::function<asio::awaitable<Result<StreamPtr>>(Link)>;

// Opens a stream on `tunnel` and writes `link` as its first item. For "tcp" and "http"
// streams the returned end is wrapped to match the client: TLS server (presenting `tls`)
// when Crypt is set, Snappy framing when only Compress is; "udp5" streams are never wrapped.
// The stream is closed on failure.
asio::awaitable<Result<StreamPtr>> OpenTunnelStream(mux::Mux& tunnel, const Link& link,
                                                    std::shared_ptr<asio::ssl::context> tls);

}  // namespace vex::testserver
