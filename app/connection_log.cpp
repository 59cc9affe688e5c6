// The promotion of info entries to successes.
#include "app/connection_log.hpp"

#include "app/log_text.hpp"

namespace vex {

std::string_view promotedType(std::string_view type, std::string_view text) {
  return type == kLogInfo && isSuccessMessage(text) ? kLogSuccess : type;
}

}  // namespace vex
