// The multiplexer stream's error category.
#include "mux/stream_errors.hpp"

#include "common/error_category.hpp"

namespace vex::mux {
namespace {

// Pairs stream error values with their message texts. streamCategory builds one category over the
// table, and make_error_code attaches it to a value so the failure can travel as an ordinary error
// code.
constexpr ErrorText<stream_errc> kTexts[] = {
    {stream_errc::closed, "the conn has closed"},
    {stream_errc::peer_closed, "io: write on closed conn"},
    {stream_errc::read_timeout, "mux.queue: read time out"},
    {stream_errc::window_closed, "conn.writeWindow: window closed"},
    {stream_errc::write_timeout, "conn.writeWindow: write to time out"},
    {stream_errc::beyond_window, "conn.receiveWindow: data beyond the advertised window"},
};

}  // namespace

const boost::system::error_category& streamCategory() noexcept {
  // Built on the first call, which is thread-safe, then shared by later codes.
  static const TextCategory<stream_errc> category("mux stream", kTexts);
  return category;
}

error_code make_error_code(stream_errc e) noexcept {
  return {static_cast<int>(e), streamCategory()};
}

}  // namespace vex::mux
