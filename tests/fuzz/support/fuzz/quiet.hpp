// Silences the process-wide loggers: a fuzz target runs millions of inputs, and most of
// them end in a logged failure that would only slow the run down.
#pragma once

#include "common/logs.hpp"
#include "common/plain_log.hpp"

namespace vex::fuzz {

inline bool silenceLogs() {
  plainlog::SetSink([](std::string_view) {});
  logs::SetLevel(-1);
  return true;
}

}  // namespace vex::fuzz
