// Go's quoted literals: the double-quoted strings and single-quoted runes that the %q verb
// prints, escaped exactly as Go escapes them.
#pragma once

#include <string>
#include <string_view>

namespace vex {

// Appends `text` as a double-quoted Go string literal. Printable runes stay as they are;
// \a \b \f \n \r \t \v \\ and \" use their short escapes, other ASCII controls and bytes
// that are not valid UTF-8 become \xhh, other unprintable runes \uhhhh or \Uhhhhhhhh.
void AppendQuotedString(std::string& out, std::string_view text);

// Appends `rune` as a single-quoted Go rune literal with the same escapes (\' instead of
// \"). An invalid rune (a surrogate, or past U+10FFFF) is quoted as U+FFFD.
void AppendQuotedRune(std::string& out, char32_t rune);

}  // namespace vex
