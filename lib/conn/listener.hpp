// The listener interface: whatever yields incoming streams (a TCP listener, a multiplexer
// session accepting the streams its peer opens).
#pragma once

#include "conn/stream.hpp"

namespace vex {

class Listener {
 public:
  virtual ~Listener() = default;

  // The next incoming stream. After Close the result is an error whose text contains
  // "use of closed network connection" (or the listener's own closed text).
  virtual asio::awaitable<Result<StreamPtr>> Accept() = 0;

  // Closes the listener from any thread; a pending Accept fails. Idempotent.
  virtual void Close() = 0;

  virtual NetAddr Addr() const = 0;
};

using ListenerPtr = std::shared_ptr<Listener>;

}  // namespace vex
