// UTF-8 decoding and encoding; see utf8.hpp.
#include "common/utf8.hpp"

namespace vex {
namespace {

bool IsContinuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool IsValidRune(char32_t rune) noexcept {
  return rune <= kMaxRune && (rune < 0xD800 || rune > 0xDFFF);
}

// A failure reports size 1 whatever the lead promised, so a caller that steps by the size resumes
// at the very next byte: a cut E5 BC gives two errors, not one.
DecodedRune DecodeRune(std::string_view text) noexcept {
  constexpr DecodedRune kInvalid{kRuneError, 1};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};

  std::size_t size = 0;
  char32_t rune = 0;
  // The leads C0 and C1 are left out because two bytes starting with them could only spell values
  // below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    rune = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    rune = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    rune = lead & 0x07;
  } else {
    return kInvalid;  // a continuation byte, an overlong two-byte lead, or past U+10FFFF
  }
  // This must come before the loop, which indexes up to size - 1 without looking at the end of the
  // text.
  if (text.size() < size) return kInvalid;
  for (std::size_t i = 1; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(byte)) return kInvalid;
    // Each continuation byte adds six low bits: E5 BC A0 goes 0x05, 0x17C, 0x5F20.
    rune = (rune << 6) | (byte & 0x3F);
  }
  // The shortest form only: a value that fits in fewer bytes is an overlong encoding.
  constexpr char32_t kSmallestOfSize[] = {0, 0, 0x80, 0x800, 0x10000};
  // Catches what the lead ranges let through: E0 80 80 (overlong), ED A0 80 (surrogate D800) and
  // F4 90 80 80 (0x110000).
  if (rune < kSmallestOfSize[size] || !IsValidRune(rune)) return kInvalid;
  return {rune, size};
}

void AppendRune(std::string& out, char32_t rune) {
  // Replacing first means the size branches below see only encodable values; a surrogate comes out
  // as EF BF BD.
  if (!IsValidRune(rune)) rune = kRuneError;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

}  // namespace vex
