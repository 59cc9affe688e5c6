// UTF-8 coding with Go's rules, so that text which Go would treat as invalid (overlong forms,
// surrogates, values past U+10FFFF, cut sequences) is treated the same way here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vex {

// The rune that stands for an invalid sequence or an invalid value.
inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  std::size_t size;  // bytes consumed, 1 to 4
};

// Whether `rune` is a Unicode scalar value: at most U+10FFFF and not a surrogate.
bool IsValidRune(char32_t rune) noexcept;

// The first rune of `text`, which must not be empty. A byte that does not start a valid
// sequence yields {kRuneError, 1}: callers can tell it from an encoded U+FFFD by its size.
DecodedRune DecodeRune(std::string_view text) noexcept;

// Appends the UTF-8 form of `rune`; an invalid rune is written as U+FFFD.
void AppendRune(std::string& out, char32_t rune);

}  // namespace vex
