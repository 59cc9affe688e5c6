// The outside party's measurements.
#include "load.hpp"

#include "net.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tunnelbench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends the header, then moves `bytes` one way. Any mode but 'U' takes the receiving branch. The
// result is true only if the whole amount moved.
bool oneStream(std::uint16_t port, std::uint64_t bytes, char mode) {
  const int fd = connectLoopback(port);
  if (fd < 0) return false;
  std::uint8_t header[kHeaderSize];
  makeHeader(header, mode, bytes);
  bool ok = writeAll(fd, header, sizeof header);
  std::vector<char> buffer(256 * 1024, 'u');
  if (mode == 'U') {
    for (std::uint64_t left = bytes; ok && left > 0;) {
      const std::size_t n = std::min<std::uint64_t>(left, buffer.size());
      ok = writeAll(fd, buffer.data(), n);
      left -= n;
    }
    char ack = 0;
    // The target answers only after reading the full count, so waiting here makes the timing cover
    // delivery, not merely filling socket buffers on the way.
    ok = ok && readAll(fd, &ack, 1) && ack == 'k';
  } else {
    for (std::uint64_t left = bytes; ok && left > 0;) {
      const ssize_t n = ::recv(fd, buffer.data(), std::min<std::uint64_t>(left, buffer.size()), 0);
      // Zero means the peer ended before the count was reached, which fails the stream just as an
      // error or a receive timeout does.
      ok = n > 0;
      if (ok) left -= static_cast<std::uint64_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

double throughput(std::uint16_t port, int streams, std::uint64_t bytesPerStream, char mode) {
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < streams; ++i) {
    // The threads borrow the locals by reference, so they must be joined before the function
    // returns.
    threads.emplace_back([&] {
      if (!oneStream(port, bytesPerStream, mode)) failed++;
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = secondsSince(start);
  if (failed > 0) return 0;
  // Eight streams of 128 MiB in 0.5 s give 1073741824 / 0.5, about 2147 MB/s. Connecting is inside
  // the timed span.
  return static_cast<double>(bytesPerStream) * streams / seconds;
}

RoundTrips roundTrips(std::uint16_t port, int count, std::size_t size) {
  RoundTrips result;
  const int fd = connectLoopback(port);
  if (fd < 0) return result;
  std::uint8_t header[kHeaderSize];
  makeHeader(header, 'E', 0);
  std::vector<char> message(size, 'r');
  std::vector<char> back(size);
  bool ok = writeAll(fd, header, sizeof header);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(count));
  // The first tenth on top of `count` goes untimed: 2000 trips run 200 + 2000. A count below 10
  // has no warm-up, so a single probe still yields one sample.
  const int warmUp = count / 10;
  for (int i = 0; ok && i < warmUp + count; ++i) {
    const auto start = Clock::now();
    ok = writeAll(fd, message.data(), size) && readAll(fd, back.data(), size);
    if (i >= warmUp) micros.push_back(secondsSince(start) * 1e6);
  }
  ::close(fd);
  if (!ok || micros.empty()) return result;
  std::sort(micros.begin(), micros.end());
  result.p50us = micros[micros.size() / 2];
  // Multiplying before dividing keeps the integer index useful: 20000 sorted samples give index
  // 19800, and a single sample gives index 0.
  result.p99us = micros[micros.size() * 99 / 100];
  result.ok = true;
  return result;
}

double openRate(std::uint16_t port, int workers, int total) {
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // Header and payload share one buffer and leave in one write. Only the 1024 payload bytes
      // come back, as the target consumes the header.
      std::vector<std::uint8_t> request(kHeaderSize + 1024, 'o');
      makeHeader(request.data(), 'E', 0);
      std::vector<char> back(1024);
      // The shared counter hands out exactly `total` attempts. Each worker overshoots once to
      // stop, so 32 workers and 10000 opens leave it at 10032.
      while (next.fetch_add(1) < total) {
        const int fd = connectLoopback(port);
        const bool ok = fd >= 0 && writeAll(fd, request.data(), request.size()) &&
                        readAll(fd, back.data(), back.size());
        if (fd >= 0) ::close(fd);
        if (!ok) failed++;
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = secondsSince(start);
  return failed > 0 ? 0 : total / seconds;
}

// Stops at the first failure but keeps the connections already confirmed, so open() may be below
// `count` and callers should divide by open().
IdleConnections::IdleConnections(std::uint16_t port, int count) {
  std::uint8_t request[kHeaderSize + 1];
  makeHeader(request, 'E', 0);
  request[kHeaderSize] = 'i';
  for (int i = 0; i < count; ++i) {
    const int fd = connectLoopback(port);
    if (fd < 0) return;
    char back = 0;
    if (!writeAll(fd, request, sizeof request) || !readAll(fd, &back, 1)) {
      ::close(fd);
      return;
    }
    fds_.push_back(fd);
  }
}

IdleConnections::~IdleConnections() {
  for (const int fd : fds_) ::close(fd);
}

bool waitForEcho(std::uint16_t port, double seconds) {
  const auto start = Clock::now();
  while (secondsSince(start) < seconds) {
    // Every attempt uses a new connection. The time limit is checked only between attempts, so a
    // stalled one can run past it.
    if (roundTrips(port, 1, 16).ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace tunnelbench
