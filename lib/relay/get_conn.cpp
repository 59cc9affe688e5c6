// Link wrapping.
#include "relay/get_conn.hpp"

#include "conn/tls_stream.hpp"
#include "relay/snappy_conn.hpp"

namespace vex {

// Picks at most one wrapper and moves the stream into it; only the TLS branch awaits anything,
// while the other two return without any I/O.
asio::awaitable<Result<StreamPtr>> GetConn(StreamPtr stream, bool crypt, bool compress) {
  if (crypt) {
    auto tls = TlsStream::Client(std::move(stream), makeTlsClientContext(), "");
    if (Error err = co_await tls->Handshake()) co_return err;
    co_return StreamPtr(std::move(tls));
  }
  if (compress) co_return StreamPtr(SnappyConn::New(std::move(stream)));
  co_return stream;
}

}  // namespace vex
