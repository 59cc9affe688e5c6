// The core's Chinese texts that the views show (status lines, failure reasons, error messages),
// in the language of the interface.
#pragma once

#include "app/failure_reason.hpp"

#include <QString>

#include <string>

namespace vex {

// `message` translated when it is one of the core's known texts; a known prefix ending in
// ": " is translated and the rest after it looked at again. Anything else (names, paths,
// messages of the system) is kept as it is.
QString coreText(const std::string& message);

// The reason line under a card's status for `kind`; empty for none and other.
QString reasonLine(FailureKind kind);

}  // namespace vex
