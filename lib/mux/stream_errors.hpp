// The failures of a multiplexer stream. They travel through the stream interface as error
// codes, so each has a code of its own whose message is the exact text.
#pragma once

#include "common/error.hpp"

namespace vex::mux {

enum class streamErrc {
  closed = 1,    // "the conn has closed"
  peerClosed,    // "io: write on closed conn"
  readTimeout,   // "mux.queue: read time out"
  windowClosed,  // "conn.writeWindow: window closed"
  writeTimeout,  // "conn.writeWindow: write to time out"
  beyondWindow,  // "conn.receiveWindow: data beyond the advertised window"
};

const boost::system::error_category& streamCategory() noexcept;
error_code make_error_code(streamErrc e) noexcept;

}  // namespace vex::mux

template <>
struct boost::system::is_error_code_enum<vex::mux::streamErrc> : std::true_type {};
