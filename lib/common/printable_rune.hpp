// Which runes Go counts as printable: quoting keeps these as they are and escapes the rest.
#pragma once

namespace vex {

// True for letters, marks, numbers, punctuation and symbols (Unicode general categories
// L, M, N, P and S) and for the ASCII space; false for other spaces, controls, format
// characters, surrogates, private-use and unassigned code points.
bool IsPrintableRune(char32_t rune) noexcept;

}  // namespace vex
