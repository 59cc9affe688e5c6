// The engine's error category and the Error value type.
#include "common/error.hpp"

#include <boost/asio/error.hpp>

namespace vex {
namespace {

class VexCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "vex"; }
  std::string message(int value) const override {
    switch (static_cast<errc>(value)) {
      case errc::unexpected_eof:
        return "unexpected EOF";
      case errc::closed:
        return "use of closed network connection";
      case errc::timeout:
        return "i/o timeout";
      case errc::shut:
        return "hand-over shut";
      case errc::message:
        return "error";
    }
    return "unknown error";
  }
};

}  // namespace

const boost::system::error_category& vexCategory() noexcept {
  static const VexCategory category;
  return category;
}

error_code make_error_code(errc e) noexcept { return {static_cast<int>(e), vexCategory()}; }

Error Error::Message(std::string text) { return Error(make_error_code(errc::message), std::move(text)); }

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.message();
  return Error(cause.code(), std::move(text));
}

error_code eofCode() noexcept { return boost::asio::error::eof; }

bool Error::IsEof() const noexcept { return code_ == eofCode(); }

std::string Error::message() const {
  if (!text_.empty()) return text_;
  if (!code_) return "<nil>";
  if (IsEof()) return "EOF";
  return code_.message();
}

}  // namespace vex
