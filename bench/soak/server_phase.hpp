// Which transfers a server restart may cut: the soak's record of the server's lives.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace soak {

using Clock = std::chrono::steady_clock;

// The server's lives as the transfers see them. Every end of the server and every new
// start opens a new epoch; a transfer whose epoch changed while it ran may have been cut by
// the restart. A new server is "proven" once a transfer started after it came up completed:
// the client has reconnected.
class ServerPhase {
 public:
  struct Mark {
    std::uint64_t epoch = 0;
    bool proven = false;
  };

  explicit ServerPhase(Clock::time_point begin) : begin_(begin) {}
  Mark mark() const;
  bool changedSince(const Mark& start) const;
  // Before the server is ended.
  void down();
  // Once the new server is ready.
  void up();
  // A transfer that started at `start` completed.
  void completed(const Mark& start);
  // For every server start, the seconds until it was proven; -1 while it is not.
  std::vector<double> reconnectSeconds() const;
  bool lastProven() const;

 private:
  double now() const;

  const Clock::time_point begin_;
  mutable std::mutex mu_;
  std::uint64_t epoch_ = 1;  // odd while no server is up
  bool proven_ = false;
  double upAt_ = 0;
  std::vector<double> reconnect_;
};

// A transfer that started at `start` was cut or stalled after `received` bytes came back.
// Allowed when a restart came while it ran (`epochChanged`), when it began while no server was
// up, or when nothing came back before the client had reconnected to a new server (the
// server ends outside connections at once while it has no tunnel).
bool cutIsAllowed(const ServerPhase::Mark& start, bool epochChanged, std::uint64_t received);

}  // namespace soak
