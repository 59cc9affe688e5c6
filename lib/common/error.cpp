// The engine's error category and the Error value type.
#include "common/error.hpp"

#include "common/error_category.hpp"

#include <boost/asio/error.hpp>

namespace vex {
namespace {

constexpr ErrorText<errc> kTexts[] = {
    {errc::unexpected_eof, "unexpected EOF"},
    {errc::closed, "use of closed network connection"},
    {errc::timeout, "i/o timeout"},
    {errc::shut, "hand-over shut"},
    {errc::message, "error"},
};

}  // namespace

const boost::system::error_category& vexCategory() noexcept {
  // Codes compare equal only if their categories do, so every vex code shares this one instance.
  static const TextCategory<errc> category("vex", kTexts);
  return category;
}

error_code make_error_code(errc e) noexcept {
  return {static_cast<int>(e), vexCategory()};
}

Error Error::Message(std::string text) {
  return Error(make_error_code(errc::message), std::move(text));
}

// Adds no separator: "read: " around an end of stream gives "read: EOF", and IsEof() still holds.
// Wrapping a success stays a success, though its text ends in "<nil>".
Error Error::Wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.message();
  return Error(cause.code(), std::move(text));
}

error_code eofCode() noexcept {
  return boost::asio::error::eof;
}

bool Error::IsEof() const noexcept {
  return code_ == eofCode();
}

// Stored text wins, even over a success code. End of stream is tested before the category is
// asked, because Asio words it differently.
std::string Error::message() const {
  if (!text_.empty()) return text_;
  if (!code_) return "<nil>";
  if (IsEof()) return "EOF";
  return code_.message();
}

}  // namespace vex
