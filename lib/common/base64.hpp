// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding) decoding with the exact
// failure texts users see when a pasted command is damaged.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/result.hpp"

#include <string_view>

namespace vex {

// Decodes `text`. Line feeds and carriage returns anywhere are skipped. Any other character
// outside the alphabet, misplaced or missing padding, or bytes after the padding fail with
// "illegal base64 data at input byte N", N being the offset of the offending byte in `text`.
Result<Bytes> DecodeBase64(std::string_view text);

}  // namespace vex
