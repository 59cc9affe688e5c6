// What the outside party measures on one path (a port on 127.0.0.1 that leads to the
// target, directly or through a tunnel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunnelbench {

// Bytes per second, all streams together: each of `streams` connections moves
// `bytesPerStream` to the target ('U') or from it ('D'). 0 when a connection failed.
double throughput(std::uint16_t port, int streams, std::uint64_t bytesPerStream, char mode);

struct RoundTrips {
  double p50us = 0;
  double p99us = 0;
  bool ok = false;
};
// `count` round trips of `size` bytes through an echo, one at a time on one connection.
RoundTrips roundTrips(std::uint16_t port, int count, std::size_t size);

// Connections per second: `workers` threads each opening connections one after another,
// sending 1 KiB to an echo, reading it back and closing, `total` in all. 0 on a failure.
double openRate(std::uint16_t port, int workers, int total);

// Opens `count` echo connections, each confirmed by one byte going there and back, and
// keeps them open until the object is destroyed.
class IdleConnections {
 public:
  IdleConnections(std::uint16_t port, int count);
  ~IdleConnections();
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;
  int open() const { return static_cast<int>(fds_.size()); }

 private:
  std::vector<int> fds_;
};

// True once one echo through `port` works, retrying until `seconds` pass.
bool waitForEcho(std::uint16_t port, double seconds);

}  // namespace tunnelbench
