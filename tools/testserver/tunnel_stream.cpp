// Opening a tunnel stream: the multiplexer's open, the Link item, the server-side wrapping.
#include "testserver/tunnel_stream.hpp"

#include "conn/conn.hpp"
#include "conn/tls_stream.hpp"
#include "relay/snappy_conn.hpp"
#include "testserver/link_json.hpp"

namespace vex::testserver {
namespace {

// A Link with both Crypt and Compress set leaves at the first matching branch, with TLS alone; the
// client's end has to choose the same way or neither side can read the other.
asio::awaitable<Result<StreamPtr>> wrap(StreamPtr stream, const Link& link,
                                        std::shared_ptr<asio::ssl::context> tls) {
  if (link.ConnType == "udp5") co_return stream;
  if (link.Crypt) {
    auto secure = TlsStream::Server(std::move(stream), std::move(tls));
    if (Error e = co_await secure->Handshake()) {
      // The stream was moved into `secure`, so this is the handle left to close it by.
      secure->Close();
      co_return e;
    }
    co_return StreamPtr(std::move(secure));
  }
  if (link.Compress) co_return StreamPtr(SnappyConn::New(std::move(stream)));
  co_return stream;
}

}  // namespace

asio::awaitable<Result<StreamPtr>> OpenTunnelStream(mux::Mux& tunnel, const Link& link,
                                                    std::shared_ptr<asio::ssl::context> tls) {
  auto opened = co_await tunnel.NewConn();
  if (!opened) co_return opened.error();
  Conn conn(opened.value());
  const std::string record = EncodeLink(link);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(record.data()),
                                            record.size());
  // The Link goes out before any wrapping, since the client learns from it whether to put TLS or
  // Snappy on its own end.
  if (Error e = co_await conn.WriteLenContent(bytes)) {
    conn.Close();
    co_return e;
  }
  co_return co_await wrap(conn.stream(), link, std::move(tls));
}

}  // namespace vex::testserver
