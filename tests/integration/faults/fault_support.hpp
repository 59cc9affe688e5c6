// What the fault tests need around the tunnel: plain blocking loopback sockets for the
// outside party and the target (their buffer sizes and half-closes are under the test's
// control, and they run on threads of their own, out of the engine), the process's open
// descriptors and resident memory.
#pragma once

#include "common/buffer_pool.hpp"
#include "support/child_process.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vex::faults {

using namespace std::chrono_literals;
using test::eventually;

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const noexcept { return fd_; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1; `receiveBuffer` above 0 fixes SO_RCVBUF of the
// connections it accepts (set before listening, so the window scale fits).
Fd listenLoopback(int receiveBuffer = 0);
std::uint16_t portOf(const Fd& socket);

// Accepts one connection, waiting at most `limit`.
Fd acceptOne(const Fd& listener, std::chrono::milliseconds limit = 10s);
// Connects to 127.0.0.1:`port`; `sendBuffer` above 0 fixes SO_SNDBUF first.
Fd dialLoopback(std::uint16_t port, int sendBuffer = 0);

// Every read and write below gives up once `limit` passes without progress, so a test that
// goes wrong fails instead of hanging.
// `progress`, when given, grows by every byte the kernel takes.
bool sendAll(const Fd& socket, const std::uint8_t* data, std::size_t size,
             std::chrono::milliseconds limit = 10s, std::atomic<std::uint64_t>* progress = nullptr);
bool sendText(const Fd& socket, std::string_view text);
// Exactly `size` bytes, or what came before the end, an error or the limit.
Bytes receive(const Fd& socket, std::size_t size, std::chrono::milliseconds limit = 10s);
// How a connection's read side ended.
enum class End { eof, reset, timeout };
// What one read brings, at most `max` bytes; empty when the stream ended, `end` saying how.
Bytes receiveSome(const Fd& socket, End& end, std::size_t max = 1 << 20,
                  std::chrono::milliseconds limit = 10s);
// Everything until the end of the stream; `end` says how it ended.
Bytes receiveToEnd(const Fd& socket, End& end, std::chrono::milliseconds limit = 10s);

// The `index`-th byte of the pattern of `seed`: a stream of such bytes shows a byte that is
// lost, doubled or misplaced, and can be checked piece by piece without keeping it.
std::uint8_t patternByte(std::uint64_t index, std::uint32_t seed);
Bytes patternBytes(std::uint64_t from, std::size_t size, std::uint32_t seed);

// The process's open descriptors and resident memory.
std::size_t openDescriptors();
std::size_t residentBytes();

// Lets the process open as many descriptors as its hard limit allows.
void raiseDescriptorLimit();

}  // namespace vex::faults
