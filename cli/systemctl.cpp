// The real systemctl, through the platform's program runner.
#include "cli/systemctl.hpp"

#include "app/platform/run_program.hpp"

namespace vex {

SystemctlOutcome runSystemctl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"systemctl", "--user"};
  argv.insert(argv.end(), args.begin(), args.end());
  return platform::runProgram(argv);
}

}  // namespace vex
