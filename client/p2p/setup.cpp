// Registration at the rendezvous ports and the wait for their replies; then the probing,
// and the fresh socket that the visitor's KCP session will use.
#include "client/p2p/setup.hpp"

#include "client/p2p/ports.hpp"
#include "client/p2p/probe.hpp"
#include "common/format.hpp"
#include "common/logs.hpp"
#include "conn/framing.hpp"
#include "conn/host_port.hpp"

#include <array>
#include <vector>

namespace vex {
namespace {

// Turns a request into a punched path: handleP2PUdp checks its input, binds a socket, registers at
// three consecutive ports, collects a reply from each and passes the replies to sendP2PTestMsg.
// Registration and probing must use the same socket, because a NAT mapping belongs to the local
// port it was made for. Once the visitor is known, that socket gives way to a new one on the same
// local address. A failure after the first bind closes the socket before it is returned.
constexpr int kRendezvousPorts = 3;

// A rendezvous address that cannot be used: no host, no port, or port 0.
bool usableRendezvous(std::string_view address) {
  auto parts = SplitHostPort(address);
  return parts && !parts->host.empty() && !parts->port.empty() && parts->port != "0";
}

void closeSocket(udp::socket& socket) {
  error_code ignored;
  socket.close(ignored);
}

}  // namespace

asio::awaitable<Error> getRemoteAddressFromServer(std::string rendezvous, UdpSocketPtr socket,
                                                  std::string password, std::string role, int n) {
  auto target = getNextAddr(rendezvous, n);
  if (!target) {
    logs::Error("%s", target.error().message());
    co_return target.error();
  }
  auto resolved = co_await resolveUdpAddr(*target);
  if (!resolved) co_return resolved.error();
  const std::vector<std::string> items{std::move(password), std::move(role)};
  // The payload is a local of this coroutine, so its bytes stay valid until the awaited send has
  // finished.
  const Bytes payload = GetWriteStr(items);
  co_return co_await sendTo(*socket, asio::buffer(payload), *resolved);
}

asio::awaitable<Result<PunchedPath>> handleP2PUdp(std::string local, std::string rendezvous,
                                                  std::string password, std::string role,
                                                  P2POptions options) {
  if (!usableRendezvous(rendezvous)) {
    Error invalid = Error::Message(Format(
        "invalid p2p server address %q, please set p2p_ip and p2p_port in vex.conf", rendezvous));
    logs::Error("%s", invalid.message());
    co_return invalid;
  }
  if (password.size() > kMaxP2PPassword) {
    Error tooLong = Error::Message(Format("the p2p password is too long: %d bytes, at most %d",
                                          password.size(), kMaxP2PPassword));
    logs::Error("%s", tooLong.message());
    co_return tooLong;
  }
  // Replies are matched by comparing address texts, so a host name has to become its numeric form
  // here. If resolving fails the text stays as it was, and the registration below resolves it
  // again and returns the error.
  if (auto resolved = co_await resolveUdpAddr(rendezvous)) rendezvous = udpAddrText(*resolved);

  auto bound = co_await newUdpConnByAddr(local);
  if (!bound) co_return bound.error();
  UdpSocketPtr socket = std::move(bound.value());
  for (int n = 0; n < kRendezvousPorts; ++n) {
    if (Error e = co_await getRemoteAddressFromServer(rendezvous, socket, password, role, n)) {
      logs::Error("%s", e.message());
      closeSocket(*socket);
      co_return e;
    }
  }

  // Each rendezvous port answers with the visitor's address as that port saw it.
  std::array<std::string, kRendezvousPorts> ports{rendezvous, getNextAddr(rendezvous, 1).value(),
                                                  getNextAddr(rendezvous, 2).value()};
  // A slot stays empty until its port has replied. With a rendezvous port of 8024 the slots belong
  // to 8024, 8025 and 8026.
  std::array<std::string, kRendezvousPorts> replies;
  std::array<char, 1024> buffer{};
  // One deadline covers all three replies; datagrams from strangers do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + options.replyLimit;
  for (;;) {
    auto datagram = co_await receiveUntil(*socket, asio::buffer(buffer), deadline);
    if (!datagram) {
      closeSocket(*socket);
      co_return datagram.error();
    }
    const std::string sender = udpAddrText(datagram->sender);
    for (int i = 0; i < kRendezvousPorts; ++i) {
      // A datagram from any other address matches no slot and is dropped. A repeated reply
      // replaces the earlier one, and an empty datagram leaves its slot counting as unanswered.
      if (sender == ports[i]) replies[i].assign(buffer.data(), datagram->size);
    }
    if (replies[0].empty() || replies[1].empty() || replies[2].empty()) continue;

    auto visitor = co_await sendP2PTestMsg(socket, replies[0], replies[1], replies[2], options);
    if (!visitor) {
      closeSocket(*socket);
      co_return visitor.error();
    }
    error_code closeError;
    // The old socket must be closed before the bind below, which needs the same local address.
    // Closing also makes the next send of an answerer still running fail, which ends it.
    socket->close(closeError);
    if (closeError) {
      Error e(closeError);
      logs::Error("%s", e.message());
      co_return e;
    }
    auto fresh = co_await newUdpConnByAddr(local);
    if (!fresh) co_return fresh.error();
    co_return PunchedPath{std::move(visitor.value()), std::move(fresh.value())};
  }
}

}  // namespace vex
