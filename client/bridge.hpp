// Dialing the server's bridge: the connection and the fixed exchange that announces the
// client's versions, proves the verify key and names the kind of connection.
#pragma once

#include "client/certificate_pin.hpp"
#include "conn/conn.hpp"
#include "conn/tcp_keepalive.hpp"

#include <chrono>
#include <string_view>

namespace vex {

struct BridgeOptions {
  // One absolute deadline over every read and write of the exchange. It also bounds the TLS
  // handshake, so a server that accepts TCP but never answers TLS cannot hold the caller.
  std::chrono::steady_clock::duration exchangeTimeout = std::chrono::seconds(10);
  // Set on every bridge connection, so that a path that died without a word (a cable pulled,
  // a router gone) ends the session within about 30 s rather than at the multiplexer's
  // keep-alive.
  TcpKeepAlive keepAlive;
  // Over TLS, the server's key fingerprint is judged by this pin right after the TLS
  // handshake, before the exchange begins; a refused one ends the dial with the pin's error.
  // Without a pin any certificate is accepted.
  CertificatePinPtr pin;
};

// Dials `bridgeAddress` ("host:port") over TCP, or TLS over TCP when `tls` is set (neither
// chain nor name is checked; `options.pin` judges the server's key), and runs the exchange
// for `kind` ("main" or "chan").
// On success the Conn owns the connection and has no deadline set; on failure the
// connection is closed. Only the MD5 text of `verifyKey` is ever written.
// The exchange alone, over a connection that is already open and whose deadline the caller
// has set: the versions, the server's answer, the key's MD5 text, the server's verdict and
// the kind word. The connection is left open either way.
asio::awaitable<Error> BridgeExchange(Conn& conn, std::string_view verifyKey,
                                      std::string_view kind);

asio::awaitable<Result<ConnPtr>> NewConn(std::string bridgeAddress, std::string verifyKey,
                                         std::string kind, bool tls, BridgeOptions options = {});

}  // namespace vex
