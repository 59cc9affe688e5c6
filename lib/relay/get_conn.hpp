// Wrapping a tunnel stream as its link record asks: TLS, Snappy compression, or neither.
#pragma once

#include "conn/stream.hpp"

namespace vex {

// `crypt` wins: a TLS client over the stream that checks neither certificate nor name (the
// servers present self-signed certificates) and offers no server name; `compress` is then
// ignored. Otherwise `compress` gives a SnappyConn, and neither gives the stream itself.
//
// The TLS handshake runs here, before the stream is handed out, so its failure is this
// call's error (the relay that asked then ends as a failed first read would end it). The
// stream is not closed on failure; the caller owns it.
asio::awaitable<Result<StreamPtr>> GetConn(StreamPtr stream, bool crypt, bool compress);

}  // namespace vex
