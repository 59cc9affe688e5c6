// `vxc list` and `vxc import`: the stored profiles, shared with the desktop client through the
// data file.
#pragma once

#include "app/short_client.hpp"

#include <string>
#include <vector>

namespace vex {

// Prints one line per stored profile (the key masked); returns the exit status.
int listProfiles();

// Adds the profile of a quick-start command to the data file; returns the exit status.
int importProfile(const std::string& command);

}  // namespace vex
