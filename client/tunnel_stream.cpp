// The stream handler's dispatch and its TCP relay.
#include "client/tunnel_stream.hpp"

#include "client/http_relay.hpp"
#include "client/link_deadline.hpp"
#include "client/proxy_header.hpp"
#include "client/target_dial.hpp"
#include "client/udp_relay.hpp"
#include "relay/copy_wait_group.hpp"

namespace vex {
namespace {

asio::awaitable<void> relayTcp(StreamPtr stream, const Link& link, const SessionLog& log,
                               StreamGate& gate, StreamGate::Ticket& ticket,
                               std::shared_ptr<StreamCounters> counters) {
  // Dial may first wait for a free slot, and it marks the ticket started on success and failure
  // alike, so neither path below has to.
  auto target = co_await gate.Dial(ticket, link.ConnType, link.Host, link.dialTimeout());
  if (!target) {
    log.logWarn("connect to %s error %s", link.Host, target.error().message());
    stream->Close();
    co_return;
  }
  log.logTrace("new %s connection with the goal of %s, remote address:%s", link.ConnType, link.Host,
               link.RemoteAddr);
  // The header must be written before the relay starts, so that it precedes any relayed byte. It
  // goes straight to the target, outside the Crypt and Compress settings handed to CopyWaitGroup.
  if (const auto version = proxyVersionOf(link.ProtoVersion)) {
    const NetAddr dialled = target.value()->RemoteAddr();
    const Bytes header = proxyHeader(*version, proxySourceOf(link.RemoteAddr, dialled), dialled);
    if (Error e = co_await target.value()->Write(asio::buffer(header))) log.logError(e.message());
  }
  co_await CopyWaitGroup(stream, target.value(), link.Crypt, link.Compress, relayPools(),
                         std::move(counters));
}

}  // namespace

// The ticket lives in this coroutine's frame, so every return, early or late, counts the stream
// out of the gate through its destructor.
asio::awaitable<void> handleChan(StreamPtr stream, SessionLog log, StreamGatePtr gate,
                                 TrafficMeterPtr traffic) {
  auto ticket = gate->Admit();
  if (!ticket) {
    stream->Close();
    co_return;
  }
  const auto counters = traffic ? traffic->openStream() : nullptr;
  auto info = co_await readLinkWithin(stream, gate->limits().linkWait);
  // Two failures meet here: an error from the read, and a read that succeeded but holds no link.
  if (!info || !info->has_value()) {
    // A record that did not decode comes with no error, shown as "<nil>". The line is
    // written before the close, so whoever sees the stream end finds it already logged.
    log.logError("get connection info from server error %v", info.error());
    stream->Close();
    co_return;
  }
  Link link = std::move(**info);
  link.Host = completeTargetHost(std::move(link.Host));

  if (link.ConnType == "http") {
    co_await relayHttp(stream, link, log, *gate, *ticket, counters);
  } else if (link.ConnType == "udp5") {
    log.logTrace("new %s connection with the goal of %s, remote address:%s", link.ConnType,
                 link.Host, link.RemoteAddr);
    // This branch never calls gate.Dial, so it has to end the pending state itself. Otherwise each
    // UDP stream would count against maxPending for its whole life, and 4096 of them would make
    // Admit refuse new streams under the default limits.
    ticket->Started();
    co_await handleUdp(stream, log);
  } else {
    // Any other ConnType lands here; one that is not "tcp", "tcp4" or "tcp6" fails in dialTarget,
    // and relayTcp then logs the error and closes the stream.
    co_await relayTcp(stream, link, log, *gate, *ticket, counters);
  }
}

}  // namespace vex
