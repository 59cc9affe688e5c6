// Reading the service's release object into ghRelease.
#pragma once

#include "app/updater.hpp"

namespace vex {

// Keys are matched without regard to letter case and unknown keys are ignored; a value of the
// wrong type fails the whole record, as does text that is not JSON.
Result<ghRelease> decodeRelease(std::string_view body);

}  // namespace vex
