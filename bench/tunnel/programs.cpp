// The --vxc and --testserver options of the whole-tunnel programs.
#include "programs.hpp"

namespace tunnelbench {

// Takes one option per call and reads its value from the line only when the name matches, so an
// unknown name leaves the line for others. The required check treats an empty path as missing.
bool readTunnelProgram(vex::CommandLine& line, const std::string& name, TunnelPrograms& programs) {
  if (name == "--vxc") {
    programs.vxc = line.value();
  } else if (name == "--testserver") {
    programs.testserver = line.value();
  } else {
    return false;
  }
  return true;
}

void requireTunnelPrograms(const vex::CommandLine& line, const TunnelPrograms& programs) {
  if (programs.vxc.empty() || programs.testserver.empty()) {
    line.fail("--vxc and --testserver are required");
  }
}

}  // namespace tunnelbench
