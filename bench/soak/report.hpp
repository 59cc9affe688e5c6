// The soak's verdict and the summary it prints.
#pragma once

#include "trend.hpp"

#include <string>
#include <vector>

namespace soak {

struct RunFacts {
  double seconds = 0;
  double warmupSeconds = 0;
  int churners = 0;
  double restartEvery = 0;
  std::string bridge;  // how the bridge and links were set up, for the summary
  long completed = 0;
  long interrupted = 0;
  long unserved = 0;  // of the interrupted: found no tunnel yet after a restart
  long failed = 0;
  long corrupted = 0;
  long abandoned = 0;
  double mibVerified = 0;
  int restarts = 0;
  std::vector<double> reconnectSeconds;  // per server start; -1 for never
  std::vector<Sample> rss;
  std::vector<Sample> fds;
  std::string clientProblem;   // set when the client died or did not stop cleanly
  std::string harnessProblem;  // set when the soak itself could not go on (a server start)
};

// Prints the summary on standard output; true when the soak passed.
bool judgeAndReport(const RunFacts& facts);

}  // namespace soak
