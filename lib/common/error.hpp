// Errors as values: a code that callers can test (end of stream, time-out, closed...) and
// the exact text that the program shows or logs for it.
#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>

namespace vex {

using error_code = boost::system::error_code;

// Failures that the engine itself produces. Their texts are what a user or a peer's
// operator reads in the logs, so they are fixed.
// A clean end of stream is Asio's own error::eof (so that Asio's and Beast's composed
// operations recognise it); its text is "EOF".
enum class errc {
  unexpected_eof = 1,  // "unexpected EOF": the stream ended in the middle of an item
  closed,              // "use of closed network connection": the object was closed locally
  timeout,             // "i/o timeout": a deadline or time limit passed
  shut,                // "hand-over shut": a waiting primitive was shut while waiting
  message,             // a failure described by its text alone
};

const boost::system::error_category& vexCategory() noexcept;
error_code make_error_code(errc e) noexcept;

class Error {
 public:
  Error() = default;                            // success
  Error(error_code code) : code_(code) {}       // NOLINT(google-explicit-constructor)
  Error(errc e) : code_(make_error_code(e)) {}  // NOLINT(google-explicit-constructor)
  Error(error_code code, std::string text) : code_(code), text_(std::move(text)) {}

  // A failure known only by its text, e.g. "read length error".
  static Error Message(std::string text);

  // A failure whose text is `prefix` followed by the cause's text; the cause's code is kept
  // so that callers can still tell an end of stream or a time-out.
  static Error Wrap(std::string_view prefix, const Error& cause);

  explicit operator bool() const noexcept { return static_cast<bool>(code_); }
  const error_code& code() const noexcept { return code_; }
  bool Is(errc e) const noexcept { return code_ == make_error_code(e); }
  bool IsEof() const noexcept;
  std::string message() const;

 private:
  error_code code_;
  std::string text_;
};

// The code of a clean end of stream.
error_code eofCode() noexcept;

}  // namespace vex

template <>
struct boost::system::is_error_code_enum<vex::errc> : std::true_type {};
