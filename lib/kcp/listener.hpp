// Serving and dialling KCP sessions over UDP.
//
// A listener serves on an already bound UDP socket and tells sessions apart by the remote
// address: the first datagram from a new address that carries a KCP segment makes a session,
// which Accept hands out. A dialled session owns its socket alone and takes datagrams from
// its remote address only.
#pragma once

#include "conn/listener.hpp"
#include "kcp/session.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vex::kcp {

struct ListenerOptions {
  // Sessions made but not yet accepted; datagrams from further new addresses are dropped
  // until Accept takes one.
  std::size_t acceptBacklog = 128;
  // Live sessions of one listener, accepted or not; beyond it new addresses are dropped.
  std::size_t maxSessions = 1024;
  // When set, the only remote address served: datagrams from any other are dropped before
  // they reach KCP, so nothing (not even an acknowledgement) goes back to their sender.
  std::optional<asio::ip::udp::endpoint> onlyFrom;
};

class KcpListener final : public Listener {
  struct Private {};

 public:
  KcpListener(Private, std::shared_ptr<Transport> transport);
  ~KcpListener() override;

  // The next session from a new remote address. After Close: errc::closed ("use of closed
  // network connection").
  asio::awaitable<Result<UdpSessionPtr>> AcceptKCP();
  asio::awaitable<Result<StreamPtr>> Accept() override;

  // Stops accepting; sessions not yet accepted are closed. Accepted sessions keep working:
  // the socket is closed once the listener and every session it made are closed.
  void Close() override;
  NetAddr Addr() const override;

 private:
  friend Result<std::shared_ptr<KcpListener>> ServeConn(asio::ip::udp::socket, int, int,
                                                        ListenerOptions);
  std::shared_ptr<Transport> transport_;
};

// Serves KCP on `socket` (already bound, open): FEC with `dataShards` data and
// `parityShards` parity shards per group (both 0: no FEC), no encryption.
Result<std::shared_ptr<KcpListener>> ServeConn(asio::ip::udp::socket socket, int dataShards,
                                               int parityShards, ListenerOptions options = {});

// A client session towards `remote` over `socket` (bound or not; the session owns it), with
// a random conversation id.
Result<UdpSessionPtr> NewClientSession(asio::ip::udp::endpoint remote, int dataShards,
                                       int parityShards, asio::ip::udp::socket socket);

// Resolves host:port, opens a UDP socket on an ephemeral port and makes a client session.
asio::awaitable<Result<UdpSessionPtr>> DialWithOptions(asio::any_io_executor executor,
                                                       std::string host, std::string port,
                                                       int dataShards, int parityShards);

}  // namespace vex::kcp
