// The headless client `vxc`, run as a child process with two profiles: one against a hostile
// server of our own (the test server answers the bridge handshake, and every tunnel
// connection that the client makes is a RawTunnel that the test drives frame by frame), the
// other against an honest test server, a bystander that the attacks must not disturb. The
// client's resident memory and open descriptors are read from /proc, its multiplexer's lines
// from its app log.
#pragma once

#include "integration/e2e/targets.hpp"
#include "integration/faults/raw_tunnel.hpp"
#include "support/child_process.hpp"
#include "testserver/test_server.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace vex::hostile {

using namespace std::chrono_literals;
using faults::RawTunnel;
using faults::SeenState;

// The client's default memory budget per session.
inline constexpr std::size_t kBudget = std::size_t{64} << 20;

// How many frames a flood sends: VEX_HOSTILE_FRAMES when set (`make hostile` sets millions),
// otherwise a size that keeps the suite within seconds.
std::size_t floodFrames();

// The highest resident memory of a process, sampled every millisecond while alive.
class ResidentPeak {
 public:
  explicit ResidentPeak(pid_t pid);
  ~ResidentPeak();
  ResidentPeak(const ResidentPeak&) = delete;
  ResidentPeak& operator=(const ResidentPeak&) = delete;

  std::size_t peak() const { return peak_.load(); }

 private:
  const pid_t pid_;
  std::atomic<std::size_t> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

std::size_t residentBytesOf(pid_t pid);
std::size_t openDescriptorsOf(pid_t pid);

class VxcUnderAttack {
 public:
  // Starts the server and `vxc run` against it, each with folders of their own under `name`.
  explicit VxcUnderAttack(const std::string& name);
  ~VxcUnderAttack();

  RawTunnel& raw() { return *raw_; }
  pid_t pid() const { return vxc_->pid(); }
  // What the client printed and its app log, for failure messages.
  std::string output() const;

  // Waits for the client's `count`-th tunnel connection and a ping answered on it.
  bool waitTunnel(int count);

  // How often `line` stands in the client's app log so far.
  std::size_t logged(const std::string& line) const;
  // Waits until `line` stands in the app log.
  bool waitLogged(const std::string& line, std::chrono::milliseconds limit = 30s) const;

  // The server opens `id` and waits for the client's acceptance.
  bool open(std::int32_t id);
  // Opens `id` with a Link to `target` ("host:port").
  bool openTo(std::int32_t id, const std::string& target);
  Error send(const Bytes& bytes) { return raw_->send(bytes); }

  // A new stream on the current tunnel relays to an echo target and back, then is closed.
  bool laterStreamWorks(std::int32_t id);

  // The other profile's session has kept its one tunnel and still relays.
  bool bystanderUndisturbed();

 private:
  std::filesystem::path root_;
  std::shared_ptr<RawTunnel> raw_ = RawTunnel::Make();
  std::shared_ptr<testserver::TestServer> server_;
  e2e::TcpTarget echo_{e2e::echo};
  std::shared_ptr<testserver::TestServer> bystander_;
  std::unique_ptr<test::ChildProcess> vxc_;
};

}  // namespace vex::hostile
