// The bridge handshake. The client writes exactly 60 bytes: "TST", the core and client
// versions as length-prefixed contents, the MD5 text of the verify key and the kind word.
#include "client/bridge.hpp"

#include "client/bridge_errors.hpp"

#include "common/format.hpp"
#include "common/logs.hpp"
#include "common/masked_key.hpp"
#include "common/md5.hpp"
#include "common/version.hpp"
#include "conn/host_port.hpp"
#include "conn/key_fingerprint.hpp"
#include "conn/tcp_stream.hpp"
#include "conn/tls_stream.hpp"
#include "conn/words.hpp"

#include <boost/asio/this_coro.hpp>

#include <array>

namespace vex {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs after the TLS handshake and before the exchange, so a server that presents another
// key never receives a byte of the exchange, the key digest included. A key that cannot be
// read counts as a failed handshake; a refused one keeps the pin's error.
Error checkPin(TlsStream& secure, const CertificatePinPtr& pin) {
  if (!pin) return {};
  auto presented = PeerKeyFingerprint(secure.nativeHandle());
  if (!presented) return BridgeError(bridge_errc::tls_handshake, presented.error().message());
  return pin->check(*presented);
}

asio::awaitable<Result<StreamPtr>> dial(const std::string& bridgeAddress, bool tls,
                                        const BridgeOptions& options) {
  auto hostPort = SplitHostPort(bridgeAddress);
  if (!hostPort) co_return BridgeError(bridge_errc::bad_address, hostPort.error().message());
  const auto executor = co_await asio::this_coro::executor;
  auto tcp = co_await TcpStream::Dial(executor, hostPort->host, hostPort->port);
  if (!tcp) co_return tcp.error();
  // Only the local socket is tuned: the server sees the same bytes either way.
  if (Error e = tcp.value()->SetKeepAlive(options.keepAlive)) {
    logs::Warn("tcp keep-alive not set: %v", e);
  }
  if (!tls) co_return StreamPtr(std::move(tcp.value()));

  auto secure = TlsStream::Client(tcp.value(), makeTlsClientContext(), hostPort->host);
  secure->SetDeadline(std::chrono::steady_clock::now() + options.exchangeTimeout);
  Error handshake = co_await secure->Handshake();
  secure->SetDeadline(Deadline{});
  if (handshake) {
    secure->Close();
    // A server that never answers is a time-out in any phase; anything else is TLS's.
    if (handshake.Is(errc::timeout)) co_return handshake;
    co_return BridgeError(bridge_errc::tls_handshake, handshake.message());
  }
  if (Error refused = checkPin(*secure, options.pin)) {
    secure->Close();
    co_return refused;
  }
  co_return StreamPtr(std::move(secure));
}

}  // namespace

asio::awaitable<Error> BridgeExchange(Conn& conn, std::string_view verifyKey,
                                      std::string_view kind) {
  if (Error e = co_await conn.Write(asio::buffer(words::kTest.data(), words::kTest.size()))) {
    co_return e;
  }
  if (Error e = co_await conn.WriteLenContent(bytesOf(kCoreVersion))) co_return e;
  if (Error e = co_await conn.WriteLenContent(bytesOf(kAppVersion))) co_return e;

  // The server answers with the MD5 text of its core version. It is read but not judged:
  // servers of other versions still accept this client.
  std::array<std::uint8_t, 32> serverVersion{};
  if (auto read = co_await ReadFull(*conn.stream(), asio::buffer(serverVersion)); read.err) {
    logs::Error("%v", read.err);
    co_return read.err;
  }

  const std::string digest = Md5(verifyKey);
  if (Error e = co_await conn.Write(asio::buffer(digest))) co_return e;

  auto answer = co_await conn.ReadFlag();
  if (!answer) co_return answer.error();
  if (*answer == words::kKeyRefused) {
    co_return BridgeError(bridge_errc::key_refused,
                          Format("Validation key %s incorrect", MaskedKey(verifyKey)));
  }

  co_return co_await conn.Write(asio::buffer(kind.data(), kind.size()));
}

asio::awaitable<Result<ConnPtr>> NewConn(std::string bridgeAddress, std::string verifyKey,
                                         std::string kind, bool tls, BridgeOptions options) {
  auto stream = co_await dial(bridgeAddress, tls, options);
  if (!stream) co_return stream.error();

  auto conn = std::make_shared<Conn>(std::move(stream.value()));
  conn->SetDeadline(std::chrono::steady_clock::now() + options.exchangeTimeout);
  const Error failure = co_await BridgeExchange(*conn, verifyKey, kind);
  conn->SetDeadline(Deadline{});
  if (failure) {
    conn->Close();
    co_return failure;
  }
  co_return conn;
}

}  // namespace vex
