// Go-style quoting of strings and runes; see go_quote.hpp.
#include "common/go_quote.hpp"

#include "common/printable_rune.hpp"
#include "common/utf8.hpp"

namespace vex {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Appends `prefix` and the low `digits` hexadecimal digits of `value`, high digit first.
void AppendHex(std::string& out, std::string_view prefix, char32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

// One valid rune inside a literal delimited by `quote`.
void AppendEscapedRune(std::string& out, char32_t rune, char quote) {
  if (rune == static_cast<char32_t>(quote) || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (IsPrintableRune(rune)) {
    AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < ' ' || rune == 0x7F) {
    AppendHex(out, "\\x", rune, 2);
  } else if (rune < 0x10000) {
    AppendHex(out, "\\u", rune, 4);
  } else {
    AppendHex(out, "\\U", rune, 8);
  }
}

}  // namespace

void AppendQuotedString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const DecodedRune next = DecodeRune(text);
    // A one-byte U+FFFD is a byte that is not valid UTF-8, shown as itself; an encoded
    // U+FFFD is three bytes long and printable.
    if (next.rune == kRuneError && next.size == 1) {
      AppendHex(out, "\\x", static_cast<unsigned char>(text[0]), 2);
    } else {
      AppendEscapedRune(out, next.rune, '"');
    }
    text.remove_prefix(next.size);
  }
  out += '"';
}

void AppendQuotedRune(std::string& out, char32_t rune) {
  out += '\'';
  AppendEscapedRune(out, IsValidRune(rune) ? rune : kRuneError, '\'');
  out += '\'';
}

}  // namespace vex
