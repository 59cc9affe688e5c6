// The hostile-stream tests' session, frames, stalled listener and descriptor limit.
#include "integration/hostile_streams/hostile_tunnel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vex::hostile {

// raw_ and traffic_ are declared before session_, so they exist when the options refer to them and
// outlive the session on destruction. The constructor does not wait for the connection: tests call
// waitConnected() and waitAttached() before they send frames.
HostileTunnel::HostileTunnel(StreamLimits limits) {
  testserver::ServerOptions options;
  options.rawTunnel = raw_->handler();
  TRPClientOptions clientOptions = e2e::fastClientOptions();
  clientOptions.streams = limits;
  clientOptions.traffic = traffic_;
  session_ = std::make_unique<e2e::Session>(options, std::string(e2e::kKey), clientOptions);
}

// The client's acceptances are compared as a running total: after open(1, 100), open(101, 1) waits
// for 101 of them. Streams opened directly through raw() would add acceptances that opened_
// doesn't know of, and the wait could end too early.
bool HostileTunnel::open(std::int32_t first, std::int32_t count) {
  Bytes opens;
  for (std::int32_t id = first; id < first + count; ++id) {
    RawTunnel::frame(opens, mux::flagOpen, id);
  }
  if (raw_->send(opens)) return false;
  // Raised only after the send succeeded, since a batch that failed to go out must not be waited
  // for later.
  opened_ += static_cast<std::size_t>(count);
  return raw_->waitFor([&](const SeenState& state) { return state.openOks >= opened_; }, 60s);
}

// Record and content leave in one write, in this order, so the content is already on its way while
// the client still dials. The stream must have been opened before.
Error HostileTunnel::link(std::int32_t id, const Link& link, std::string_view content) {
  Bytes frames;
  RawTunnel::linkRecord(frames, id, link);
  if (!content.empty()) RawTunnel::data(frames, id, bytesOf(content));
  return raw_->send(frames);
}

// Needs an id not used before, because everything received on the stream is compared with `text`.
// The stream is left open; the caller closes it.
bool HostileTunnel::echoes(std::int32_t id, const std::string& target, const std::string& text) {
  if (!open(id, 1) || link(id, tcpLink(target), text)) return false;
  const bool arrived = raw_->waitFor([&](const SeenState& state) {
    auto found = state.streams.find(id);
    return found != state.streams.end() && found->second.data.size() >= text.size();
  });
  const Bytes back = raw_->stream(id).data;
  return arrived && std::string(back.begin(), back.end()) == text;
}

Error HostileTunnel::close(std::int32_t id) {
  Bytes frame;
  RawTunnel::frame(frame, mux::flagClose, id);
  return raw_->send(frame);
}

Link tcpLink(std::string host, std::chrono::nanoseconds dialLimit) {
  Link link;
  link.ConnType = "tcp";
  link.Host = std::move(host);
  // The option takes a count of nanoseconds: a limit of 300ms is stored as 300000000.
  link.Option.Timeout = dialLimit.count();
  return link;
}

// Copies nothing: the text has to outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The port stays 0 in the address, so the kernel picks a free one, and portOf() reads it back for
// the filler and for address().
StalledListener::StalledListener() {
  listener_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A backlog of 0 queues one finished connection; the filler takes that place.
  if (!listener_ ||
      ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 0) != 0) {
    throw std::runtime_error(std::string("stalled listener: ") + std::strerror(errno));
  }
  filler_ = faults::dialLoopback(faults::portOf(listener_));
  // The filler's connect returns before the listener has queued its connection; until then a
  // dial's SYN is still answered. The listener reads as readable once the queue holds it.
  pollfd queued{.fd = listener_.get(), .events = POLLIN, .revents = 0};
  // Waits up to ten seconds. Returning earlier would let a test's first dial take the queue's
  // place and connect instead of hanging.
  if (::poll(&queued, 1, 10'000) != 1) {
    throw std::runtime_error("stalled listener: the filling connection was never queued");
  }
}

std::string StalledListener::address() const {
  return "127.0.0.1:" + std::to_string(faults::portOf(listener_));
}

// The dialling socket has the listener's port as its remote port. For port 8080 the remote field
// reads "0100007F:1F90", and 1F90 parsed as hex is 8080. The filler's connection is already
// established, so its state is not 02 and it isn't mistaken for a dial.
bool StalledListener::dialled() const {
  // Lines of "slot local remote state ...", addresses as hex "ADDRESS:PORT"; 02 is SYN_SENT.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  const unsigned long port = faults::portOf(listener_);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = remote.find(':');
    // The missing colon is checked first because substr below relies on its position, for instance
    // on a line with too few fields.
    if (colon == std::string::npos || state != "02") continue;
    if (std::stoul(remote.substr(colon + 1), nullptr, 16) == port) return true;
  }
  return false;
}

// One call makes room for one connection. The hanging dial gets through only when its SYN is sent
// again, so callers have to wait for the effect.
void StalledListener::admit() {
  // Accepting makes room in the queue: the next retransmitted SYN gets its answer.
  Fd taken = faults::acceptOne(listener_);
}

// Only the soft limit changes. The hard limit stays, which lets the destructor raise the soft one
// again without privileges. Descriptors already open stay usable; it is new ones that fail. Should
// setrlimit fail, nothing was changed, and the destructor doesn't run after the throw.
DescriptorLimit::DescriptorLimit(rlim_t soft) {
  ::getrlimit(RLIMIT_NOFILE, &saved_);
  rlimit lowered = saved_;
  lowered.rlim_cur = soft;
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
    throw std::runtime_error(std::string("setrlimit: ") + std::strerror(errno));
  }
}

DescriptorLimit::~DescriptorLimit() {
  ::setrlimit(RLIMIT_NOFILE, &saved_);
}

}  // namespace vex::hostile
