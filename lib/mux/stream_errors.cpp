// The multiplexer stream's error category.
#include "mux/stream_errors.hpp"

namespace vex::mux {
namespace {

class StreamCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "mux stream"; }
  std::string message(int value) const override {
    switch (static_cast<streamErrc>(value)) {
      case streamErrc::closed:
        return "the conn has closed";
      case streamErrc::peerClosed:
        return "io: write on closed conn";
      case streamErrc::readTimeout:
        return "mux.queue: read time out";
      case streamErrc::windowClosed:
        return "conn.writeWindow: window closed";
      case streamErrc::writeTimeout:
        return "conn.writeWindow: write to time out";
      case streamErrc::beyondWindow:
        return "conn.receiveWindow: data beyond the advertised window";
    }
    return "unknown error";
  }
};

}  // namespace

const boost::system::error_category& streamCategory() noexcept {
  static const StreamCategory category;
  return category;
}

error_code make_error_code(streamErrc e) noexcept {
  return {static_cast<int>(e), streamCategory()};
}

}  // namespace vex::mux
