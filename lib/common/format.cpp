// The Go-style formatter: verbs, error markers and Go's default forms of each kind.
#include "common/format.hpp"

#include "common/go_quote.hpp"
#include "common/utf8.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

namespace vex {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

template <class Integer>
void AppendDecimal(std::string& out, Integer value) {
  char buf[24];
  const auto result = std::to_chars(std::begin(buf), std::end(buf), value);
  out.append(buf, result.ptr);
}

// Appends a finite, non-zero number given as its shortest round-trip digits in scientific
// form ("d[.ddd]e±XX"), laid out as Go's %v lays it out: %e when the decimal exponent is
// below -4 or at least 6 (shortest digits always use 6 for this choice), %f otherwise.
void AppendShortest(std::string& out, std::string_view scientific) {
  const std::size_t e = scientific.find('e');
  const std::string_view mantissa = scientific.substr(0, e);
  // The exponent is a sign and at least two digits; from_chars reads no '+'.
  const std::string_view exponent_text = scientific.substr(e + 2);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (scientific[e + 1] == '-') exponent = -exponent;
  if (exponent < -4 || exponent >= 6) {
    // to_chars already writes Go's %e layout: no trailing zeros and two exponent digits or
    // more.
    out += scientific;
    return;
  }
  std::string digits(mantissa.substr(0, 1));
  if (mantissa.size() > 2) digits += mantissa.substr(2);
  const int integer_digits = exponent + 1;  // digits before the decimal point; may be <= 0
  if (integer_digits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-integer_digits), '0');
    out += digits;
    return;
  }
  const auto whole = static_cast<std::size_t>(integer_digits);
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
}

// Go's %v of a float32 or float64: the shortest digits that read back to the same value.
template <class Float>
void AppendFloat(std::string& out, Float value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += '0';
    return;
  }
  char buf[32];
  const auto result =
      std::to_chars(std::begin(buf), std::end(buf), std::abs(value), std::chars_format::scientific);
  AppendShortest(out, std::string_view(buf, result.ptr));
}

// Go's default form (%v) of any argument.
void AppendDefault(std::string& out, const FormatArg::Value& arg) {
  std::visit(Overloaded{
                 [&](std::string_view text) { out += text; },
                 [&](std::int64_t value) { AppendDecimal(out, value); },
                 [&](std::uint64_t value) { AppendDecimal(out, value); },
                 [&](bool value) { out += value ? "true" : "false"; },
                 [&](FormatArg::Float32 value) { AppendFloat(out, value.value); },
                 [&](double value) { AppendFloat(out, value); },
                 [&](const FormatArg::ErrorText& error) { out += error.text; },
                 [&](FormatArg::NilError) { out += "<nil>"; },
             },
             arg);
}

// The text that %s prints and %q quotes: a text argument or a failure's message.
std::optional<std::string_view> TextOf(const FormatArg::Value& arg) {
  if (const auto* text = std::get_if<std::string_view>(&arg)) return *text;
  if (const auto* error = std::get_if<FormatArg::ErrorText>(&arg)) return error->text;
  return std::nullopt;
}

// The rune that %q quotes for an integer argument. Like Go, it quotes a value outside
// Unicode's range as U+FFFD instead of rejecting it.
std::optional<char32_t> RuneOf(const FormatArg::Value& arg) {
  if (const auto* value = std::get_if<std::int64_t>(&arg)) {
    return *value >= 0 && *value <= kMaxRune ? static_cast<char32_t>(*value) : kRuneError;
  }
  if (const auto* value = std::get_if<std::uint64_t>(&arg)) {
    return *value <= kMaxRune ? static_cast<char32_t>(*value) : kRuneError;
  }
  return std::nullopt;
}

bool IsInteger(const FormatArg::Value& arg) {
  return std::holds_alternative<std::int64_t>(arg) || std::holds_alternative<std::uint64_t>(arg);
}

// Writes `arg` under `verb` and returns true, or returns false, writing nothing, when the
// verb does not apply to the argument's kind.
bool AppendWithVerb(std::string& out, char32_t verb, const FormatArg::Value& arg) {
  switch (verb) {
    case 'v':
      AppendDefault(out, arg);
      return true;
    case 's':
      if (const auto text = TextOf(arg)) {
        out += *text;
        return true;
      }
      return false;
    case 'w':
      // As in Errorf: the message of a failure. A nil error or any other kind is misuse.
      if (const auto* error = std::get_if<FormatArg::ErrorText>(&arg)) {
        out += error->text;
        return true;
      }
      return false;
    case 'd':
      if (!IsInteger(arg)) return false;
      AppendDefault(out, arg);
      return true;
    case 't':
      if (!std::holds_alternative<bool>(arg)) return false;
      AppendDefault(out, arg);
      return true;
    case 'q':
      if (const auto text = TextOf(arg)) {
        AppendQuotedString(out, *text);
        return true;
      }
      if (const auto rune = RuneOf(arg)) {
        AppendQuotedRune(out, *rune);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Go's name for the argument's type in a marker.
std::string_view TypeName(const FormatArg::Value& arg) {
  return std::visit(Overloaded{
                        [](std::string_view) { return "string"; },
                        [](std::int64_t) { return "int"; },
                        [](std::uint64_t) { return "uint"; },
                        [](bool) { return "bool"; },
                        [](FormatArg::Float32) { return "float32"; },
                        [](double) { return "float64"; },
                        [](const FormatArg::ErrorText&) { return "error"; },
                        [](FormatArg::NilError) { return "<nil>"; },
                    },
                    arg);
}

// "type=value" as Go's markers show an argument; a nil error is just "<nil>".
void AppendTypedValue(std::string& out, const FormatArg::Value& arg) {
  out += TypeName(arg);
  if (std::holds_alternative<FormatArg::NilError>(arg)) return;
  out += '=';
  AppendDefault(out, arg);
}

void AppendMarkerStart(std::string& out, char32_t verb) {
  out += "%!";
  AppendRune(out, verb);
}

void AppendExtraArguments(std::string& out, std::span<const FormatArg> extra) {
  out += "%!(EXTRA ";
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (i > 0) out += ", ";
    AppendTypedValue(out, extra[i].value());
  }
  out += ')';
}

}  // namespace

std::string FormatV(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next_arg = 0;
  while (!format.empty()) {
    const std::size_t percent = format.find('%');
    out += format.substr(0, percent);
    if (percent == std::string_view::npos) break;
    format.remove_prefix(percent + 1);
    if (format.empty()) {
      out += "%!(NOVERB)";
      break;
    }
    // The verb is a whole rune, so a multi-byte verb shows whole in its marker; a byte that
    // is not valid UTF-8 shows as U+FFFD, as in Go.
    const DecodedRune verb = DecodeRune(format);
    format.remove_prefix(verb.size);
    if (verb.rune == '%') {
      out += '%';
    } else if (next_arg == args.size()) {
      AppendMarkerStart(out, verb.rune);
      out += "(MISSING)";
    } else {
      const FormatArg::Value& arg = args[next_arg++].value();
      if (!AppendWithVerb(out, verb.rune, arg)) {
        AppendMarkerStart(out, verb.rune);
        out += '(';
        AppendTypedValue(out, arg);
        out += ')';
      }
    }
  }
  if (next_arg < args.size()) AppendExtraArguments(out, args.subspan(next_arg));
  return out;
}

}  // namespace vex
