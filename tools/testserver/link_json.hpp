// The server's half of the Link record: the JSON text written at the head of every stream it
// opens on a client's tunnel.
#pragma once

#include "conn/link.hpp"

#include <string>

namespace vex::testserver {

// Every field under its own key, `Option` as an object holding `Timeout` in nanoseconds.
std::string EncodeLink(const Link& link);

}  // namespace vex::testserver
