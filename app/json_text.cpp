// JSON string escaping.
#include "app/json_text.hpp"

#include "common/utf8.hpp"

namespace vex {
namespace {

// Appends a quoted JSON string to the caller's buffer in one pass: ASCII bytes are handled singly,
// while DecodeRune measures the others so that valid sequences are copied whole.
constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++at;
      continue;
    }
    const DecodedRune rune = DecodeRune(text.substr(at));
    // The size tells a bad byte from a genuine U+FFFD in the text, which takes three bytes and is
    // copied unchanged.
    if (rune.rune == kRuneError && rune.size == 1) {  // a byte that starts no valid sequence
      out += "\\ufffd";
    } else if (rune.rune == 0x2028 || rune.rune == 0x2029) {
      // Valid in JSON as they stand, but older JavaScript treats both as line ends inside string
      // literals.
      appendUnicodeEscape(out, rune.rune);
    } else {
      out.append(text.substr(at, rune.size));
    }
    at += rune.size;
  }
  out += '"';
}

}  // namespace vex
