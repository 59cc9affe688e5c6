// `vxc run`: profiles kept connected by the supervisor — a session, and after it ends a
// 5-second pause and the next one — until SIGINT or SIGTERM.
#pragma once

#include "app/short_client.hpp"

#include <vector>

namespace vex {

// Runs the profiles given on the command line until a stop signal arrives; returns the process
// exit status. Over TLS a profile's CertFingerprint (from --fingerprint) is required of the
// bridge; without one the first connection's is adopted for the run and printed, so that it
// can be given next time.
int runProfiles(const std::vector<ShortClient>& profiles);

// Runs every stored profile the same way; certificates pinned on first use are kept in the
// data file, as the desktop client keeps them.
int runStoredProfiles();

}  // namespace vex
