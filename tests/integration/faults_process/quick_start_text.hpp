// Quick-start commands as a server's operator hands them out, for tests that import profiles.
#pragma once

#include <string>

namespace vex::test {

// Base64 of "vex:NAME|ADDR|KEY|true" (or "false").
std::string quickStartCommand(const std::string& name, const std::string& addr,
                              const std::string& key, bool tls = false);

}  // namespace vex::test
