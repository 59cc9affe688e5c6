// Running another program to its end with its output captured: for the few system tools the
// application asks (dpkg-query, systemctl). Blocking; never call it from an engine thread.
#pragma once

#include <string>
#include <vector>

namespace vex::platform {

struct ProgramOutcome {
  int status = 0;      // the exit status; 128 + the signal when a signal ended it
  std::string output;  // standard output and standard error, as the program wrote them
};

// Runs argv[0] (looked up on PATH) with the arguments that follow. A program that cannot be
// started gives status 127 and says why.
ProgramOutcome runProgram(const std::vector<std::string>& argv);

}  // namespace vex::platform
