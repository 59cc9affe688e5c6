// What the hostile-stream tests share: a client session whose tunnel is a frame-by-frame
// server end (RawTunnel) and whose stream limits the test chooses, the frames and records
// such a server sends, a target whose dials hang until the test lets them through, and a
// lowered descriptor limit.
#pragma once

#include "client/stream_limits.hpp"
#include "integration/e2e/session.hpp"
#include "integration/faults/fault_support.hpp"
#include "integration/faults/raw_tunnel.hpp"
#include "relay/traffic.hpp"

#include <sys/resource.h>

#include <memory>
#include <string>

namespace vex::hostile {

using namespace std::chrono_literals;
using faults::Fd;
using faults::RawTunnel;
using faults::SeenState;

// A connected session over a RawTunnel, with `limits` for its streams and a traffic meter.
class HostileTunnel {
 public:
  explicit HostileTunnel(StreamLimits limits);

  RawTunnel& raw() { return *raw_; }
  TrafficMeter& traffic() { return *traffic_; }
  e2e::Session& session() { return *session_; }
  e2e::RecordingLogger& log() { return session_->log(); }

  // Sends flagOpen for ids first .. first + count - 1 in one write and waits until the
  // client has answered every one: it takes a stream's frames only from then on.
  bool open(std::int32_t first, std::int32_t count);
  // Sends `id`'s link record and, when there is some, `content` after it.
  Error link(std::int32_t id, const Link& link, std::string_view content = {});
  // Opens `id`, sends its link towards `target` and `text` after it, and tells whether the
  // echo of `text` came back.
  bool echoes(std::int32_t id, const std::string& target, const std::string& text);
  // Sends flagClose for `id`.
  Error close(std::int32_t id);

 private:
  std::shared_ptr<RawTunnel> raw_ = RawTunnel::Make();
  TrafficMeterPtr traffic_ = std::make_shared<TrafficMeter>();
  std::unique_ptr<e2e::Session> session_;
  std::size_t opened_ = 0;  // streams opened through open(), all answered so far
};

Link tcpLink(std::string host, std::chrono::nanoseconds dialLimit = 0ns);
std::span<const std::uint8_t> bytesOf(std::string_view text);

// A listening socket whose queue of finished connections is full: a dial to it hangs (its
// SYN goes unanswered) until admit() takes the one queued connection off.
class StalledListener {
 public:
  StalledListener();
  std::string address() const;
  // Whether a dial to it is waiting for its answer (a socket of this host in SYN_SENT).
  bool dialled() const;
  void admit();

 private:
  Fd listener_;
  Fd filler_;
};

// Lowers the process's soft descriptor limit for its lifetime.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft);
  ~DescriptorLimit();
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace vex::hostile
