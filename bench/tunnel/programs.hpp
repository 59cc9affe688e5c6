// The two programs every whole-tunnel run starts, vxc and vxc-testserver, as the --vxc and
// --testserver options of tunnel_bench and tunnel_soak name them.
#pragma once

#include "common/command_line.hpp"

#include <string>

namespace tunnelbench {

struct TunnelPrograms {
  std::string vxc;
  std::string testserver;
};

// Takes the option `name` when it is --vxc or --testserver; false for any other.
bool readTunnelProgram(vex::CommandLine& line, const std::string& name, TunnelPrograms& programs);

// Fails the command line unless both programs were given.
void requireTunnelPrograms(const vex::CommandLine& line, const TunnelPrograms& programs);

}  // namespace tunnelbench
