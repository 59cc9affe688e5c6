// The churners: threads that open transfers through the tunnel one after another, and the
// bookkeeping that tells a transfer cut by a server restart (allowed) from one the tunnel
// lost or damaged on its own (a failure).
#pragma once

#include "server_phase.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace soak {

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
