// The target behind every path measured: one thread per connection, serving the modes of
// the connection's header (see net.hpp). It runs in a process of its own so that its
// sockets neither share the benchmark's descriptor limit nor its memory.
#pragma once

#include <cstdint>

namespace tunnelbench {

// Serves connections on `listener` until the process is ended.
[[noreturn]] void serveTargets(int listener);

}  // namespace tunnelbench
