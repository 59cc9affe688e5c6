// Test environment changes on Windows: the C runtime's _putenv_s (an empty value removes the
// variable) and _tzset; the configuration folder in its wide form, as any Unicode name is.
#include "support/environment.hpp"

#include <cstdlib>
#include <ctime>

namespace vex::test {

void useTimeZone(const std::string& tz) {
  ::_putenv_s("TZ", tz.c_str());
  ::_tzset();
}

void useConfigHome(const std::filesystem::path& home) {
  ::_wputenv_s(L"APPDATA", home.c_str());
}

}  // namespace vex::test
