// The failures of a multiplexer stream. They travel through the stream interface as error
// codes, so each has a code of its own whose message is the exact text.
#pragma once

#include "common/error.hpp"

namespace vex::mux {

enum class stream_errc {
  closed = 1,     // "the conn has closed"
  peer_closed,    // "io: write on closed conn"
  read_timeout,   // "mux.queue: read time out"
  window_closed,  // "conn.writeWindow: window closed"
  write_timeout,  // "conn.writeWindow: write to time out"
  beyond_window,  // "conn.receiveWindow: data beyond the advertised window"
};

const boost::system::error_category& streamCategory() noexcept;
error_code make_error_code(stream_errc e) noexcept;

}  // namespace vex::mux

template <>
struct boost::system::is_error_code_enum<vex::mux::stream_errc> : std::true_type {};
