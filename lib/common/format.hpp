// Printf-style formatting with Go's verbs. The program's messages are written for Go's fmt
// and are compared byte for byte, so every verb and every error marker (%!d(MISSING),
// %!s(int=3), %!(EXTRA ...)) comes out exactly as Go prints it.
//
// Verbs: %s %d %v %q %t %w and %%; the character after '%' is always the verb (there are
// no flags, widths or precisions).
#pragma once

#include "common/error.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vex {

// One argument of Format, reduced to the kinds that Go's verbs tell apart.
class FormatArg {
 public:
  struct Float32 {
    float value;  // kept single so that it prints with float32's shortest digits
  };
  struct ErrorText {
    std::string text;  // a failure's message
  };
  struct NilError {};  // a success, which prints as Go's nil error does

  using Value = std::variant<std::string_view, std::int64_t, std::uint64_t, bool, Float32, double,
                             ErrorText, NilError>;

  // Text (std::string, std::string_view, C strings) is referred to, not copied: the argument
  // must outlive the formatting call, as a function argument does.
  template <class T>
  explicit FormatArg(const T& arg) : value_(Convert(arg)) {}

  const Value& value() const noexcept { return value_; }

 private:
  template <class T>
  static Value Convert(const T& arg);

  Value value_;
};

// The arguments of a variadic call, converted for FormatV.
template <class... Args>
std::array<FormatArg, sizeof...(Args)> MakeFormatArgs(const Args&... args) {
  return {FormatArg(args)...};
}

// `format` with each verb replaced by its argument, as Go's fmt.Sprintf (and, for %w,
// fmt.Errorf) would write it.
std::string FormatV(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatV(format, MakeFormatArgs(args...));
}

template <class T>
FormatArg::Value FormatArg::Convert(const T& arg) {
  if constexpr (std::is_same_v<T, bool>) {
    return arg;
  } else if constexpr (std::is_same_v<T, char>) {
    // A char is a byte, as in Go: its value must not depend on whether char is signed.
    return std::uint64_t{static_cast<unsigned char>(arg)};
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return static_cast<std::int64_t>(arg);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::uint64_t>(arg);
  } else if constexpr (std::is_same_v<T, float>) {
    return Float32{arg};
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(arg);
  } else if constexpr (std::is_same_v<T, Error>) {
    if (arg) return ErrorText{arg.message()};
    return NilError{};
  } else if constexpr (std::is_same_v<T, error_code>) {
    return Convert(Error(arg));
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (arg == nullptr) return std::string_view{};  // nothing to show, and no undefined read
    return std::string_view(arg);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "Format takes text, integers, bool, floating point, Error and error_code");
    return std::string_view(arg);
  }
}

}  // namespace vex
