// Quick-start commands as a server's operator hands them out, for tests that import profiles.
#pragma once

#include <string>
#include <string_view>

namespace vex::test {

// Standard Base64 with "=" padding.
std::string base64(std::string_view plain);

// Base64 of "vex:NAME|ADDR|KEY|true" (or "false").
std::string quickStartCommand(const std::string& name, const std::string& addr,
                              const std::string& key, bool tls = false);

}  // namespace vex::test
