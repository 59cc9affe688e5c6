// Test environment changes on POSIX systems: setenv and tzset.
#include "support/environment.hpp"

#include <cstdlib>
#include <ctime>

namespace vex::test {
namespace {

void setOrUnset(const char* name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

}  // namespace

void useTimeZone(const std::string& tz) {
  setOrUnset("TZ", tz);
  ::tzset();
}

void useConfigHome(const std::filesystem::path& home) {
  setOrUnset("XDG_CONFIG_HOME", home.string());
}

}  // namespace vex::test
