// The churners: threads that open transfers through the tunnel one after another, and the
// bookkeeping that tells a transfer cut by a server restart (allowed) from one the tunnel
// lost or damaged on its own (a failure).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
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

struct Tally {
  std::atomic<long> completed{0};
  std::atomic<long> interrupted{0};
  std::atomic<long> unserved{0};  // also counted in interrupted: no tunnel yet after a restart
  std::atomic<long> failed{0};
  std::atomic<long> corrupted{0};  // also counted in failed
  std::atomic<long> abandoned{0};
  std::atomic<std::uint64_t> bytesVerified{0};
};

struct ChurnOptions {
  std::uint16_t port = 0;
  int churners = 8;
  std::uint64_t maxBytes = 1 << 20;
  int abandonPercent = 10;
  double stallSeconds = 20;
  std::uint64_t seed = 1;
};

class Churners {
 public:
  Churners(ChurnOptions options, ServerPhase& phase, Tally& tally, Clock::time_point begin);
  ~Churners() { stop(); }
  Churners(const Churners&) = delete;
  Churners& operator=(const Churners&) = delete;
  // Lets every transfer under way finish, then joins the threads.
  void stop();

 private:
  void churn(int index);
  void report(const char* what, std::uint64_t bytes, std::uint64_t received,
              const std::string& detail);

  const ChurnOptions options_;
  ServerPhase& phase_;
  Tally& tally_;
  const Clock::time_point begin_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> reports_{0};
  std::vector<std::thread> threads_;
};

}  // namespace soak
