// A verified echo transfer on a non-blocking socket driven by poll(): sending and reading
// back overlap, so no size fills both directions' buffers and deadlocks.
#include "transfer.hpp"

#include "../tunnel/net.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace soak {
namespace {

// Runs one echo transfer in a single poll() loop. Two generators with the same seed do the work:
// one makes the bytes to send, the other advances by exactly as many bytes as come back, so the
// comparison needs no copy of what is in flight. Each turn first checks whether the transfer is
// over, then refills the output, waits, sends and reads. The stall clock restarts on bytes sent or
// received, not on mere wake-ups.
constexpr std::size_t kMaxChunk = 64 * 1024;

// Advances the caller's state and returns a mixed word, so equal seeds give equal sequences.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The byte sequence of a seed, the same however it is cut into pieces.
class ByteSequence {
 public:
  explicit ByteSequence(std::uint64_t seed) : state_(seed) {}
  void fill(std::uint8_t* into, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      // A word gives its eight bytes lowest first, and what is left carries over to the next call:
      // filling 3 bytes and then 5 uses up one word.
      if (left_ == 0) {
        word_ = splitmix(state_);
        left_ = 8;
      }
      into[i] = static_cast<std::uint8_t>(word_);
      word_ >>= 8;
      --left_;
    }
  }

 private:
  std::uint64_t state_;
  std::uint64_t word_ = 0;
  int left_ = 0;
};

// Owns the descriptor, so every return from the transfer closes it; copying is deleted because two
// owners would close it twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string describeErrno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Unreachable:
      return "unreachable";
    case Outcome::Completed:
      return "completed";
    case Outcome::Abandoned:
      return "abandoned";
    case Outcome::Cut:
      return "cut";
    case Outcome::Stalled:
      return "stalled";
    case Outcome::Corrupted:
      return "corrupted";
  }
  return "?";
}

TransferResult runTransfer(const TransferPlan& plan) {
  TransferResult result;
  Socket socket(tunnelbench::connectLoopback(plan.port));
  if (socket.fd() < 0) return result;
  const int fd = socket.fd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  ByteSequence sending(plan.seed);
  ByteSequence expected(plan.seed);
  // Chunk sizes draw on a state of their own and so take nothing from the payload sequence.
  std::uint64_t chunkState = plan.seed ^ 0x5bd1e995ull;
  // The target's echo header goes first; it is not echoed back.
  std::vector<std::uint8_t> out(std::max<std::size_t>(kMaxChunk, tunnelbench::kHeaderSize));
  tunnelbench::makeHeader(out.data(), 'E', 0);
  std::size_t outEnd = tunnelbench::kHeaderSize;
  std::size_t outAt = 0;
  // Stays false while the header is in the buffer, which keeps its bytes out of `sent`.
  bool payloadInOut = false;
  std::uint64_t generated = 0;
  std::uint64_t sent = 0;
  std::vector<std::uint8_t> in(kMaxChunk);
  std::vector<std::uint8_t> want(kMaxChunk);

  using Clock = std::chrono::steady_clock;
  const auto stall =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan.stallSeconds));
  auto lastProgress = Clock::now();
  for (;;) {
    // Tested before completion, so a plan whose abandonAt equals its bytes ends as Abandoned.
    if (plan.abandon && result.received >= plan.abandonAt) {
      // A zero linger time makes the close in Socket's destructor reset the connection.
      if (plan.reset) {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      result.outcome = Outcome::Abandoned;
      return result;
    }
    if (result.received == plan.bytes) {
      result.outcome = Outcome::Completed;
      return result;
    }
    if (outAt == outEnd && generated < plan.bytes) {
      // The drawn size runs from 1 to 65536, which `out` can hold, and the last chunk is cut to
      // what remains.
      const std::size_t chunk = static_cast<std::size_t>(
          std::min<std::uint64_t>(plan.bytes - generated, 1 + splitmix(chunkState) % kMaxChunk));
      sending.fill(out.data(), chunk);
      generated += chunk;
      payloadInOut = true;
      outAt = 0;
      outEnd = chunk;
    }
    // POLLOUT is asked for only with bytes waiting; otherwise a writable socket would wake poll()
    // at once, over and over.
    pollfd p{fd, static_cast<short>(POLLIN | (outAt < outEnd ? POLLOUT : 0)), 0};
    // The 250 ms limit lets the stall check run even when the socket stays silent.
    const int ready = ::poll(&p, 1, 250);
    if (ready < 0 && errno != EINTR) {
      result.outcome = Outcome::Cut;
      result.detail = describeErrno("poll");
      return result;
    }
    if (Clock::now() - lastProgress > stall) {
      result.outcome = Outcome::Stalled;
      result.detail = "no progress for " + std::to_string(plan.stallSeconds) + " s";
      return result;
    }
    if (ready <= 0) continue;
    if ((p.revents & POLLOUT) && outAt < outEnd) {
      const ssize_t n = ::send(fd, out.data() + outAt, outEnd - outAt, MSG_NOSIGNAL);
      if (n > 0) {
        outAt += static_cast<std::size_t>(n);
        if (payloadInOut) sent += static_cast<std::uint64_t>(n);
        lastProgress = Clock::now();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        result.outcome = Outcome::Cut;
        result.detail = describeErrno("send");
        return result;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
      if (n == 0) {
        result.outcome = Outcome::Cut;
        result.detail = "ended by the peer";
        return result;
      }
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        result.outcome = Outcome::Cut;
        result.detail = describeErrno("recv");
        return result;
      }
      const auto got = static_cast<std::size_t>(n);
      // Sending comes before reading within a turn, so `sent` already counts any byte whose echo
      // can be here.
      if (result.received + got > sent) {
        result.outcome = Outcome::Corrupted;
        result.detail = "more bytes came back than were sent";
        return result;
      }
      expected.fill(want.data(), got);
      const auto [mine, theirs] = std::mismatch(want.begin(), want.begin() + n, in.begin());
      if (mine != want.begin() + n) {
        result.outcome = Outcome::Corrupted;
        // With 100 bytes received before and a mismatch at index 5, this names byte 105.
        result.detail = "byte " + std::to_string(result.received + (mine - want.begin())) +
                        " came back changed";
        return result;
      }
      result.received += got;
      lastProgress = Clock::now();
    }
  }
}

}  // namespace soak
