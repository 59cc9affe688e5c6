// JSON text pieces written byte for byte the way the data file has always been written.
#pragma once

#include <string>
#include <string_view>

namespace vex {

// `text` as a JSON string: quotes, backslashes and control characters escaped ("\n", "\r",
// "\t", others as \u00XX), "<", ">", "&", U+2028 and U+2029 as \u escapes, and each byte
// of invalid UTF-8 as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace vex
