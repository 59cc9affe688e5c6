// Quick-start commands: the one line of Base64 that a server's operator hands out, carrying
// a whole profile.
#pragma once

#include "app/short_client.hpp"
#include "common/result.hpp"

#include <string_view>

namespace vex {

// Decodes a command: Base64 of "vex:" followed by name, address, key and TLS flag joined by
// "|". Fails with "无效的启动命令" for an empty command, a text without the prefix or other
// than four fields, and with the decoder's "illegal base64 data at input byte N" for text
// that is not Base64. TLS is on exactly when the fourth field is "true". No field is trimmed.
Result<ShortClient> ParseQuickStart(std::string_view command);

}  // namespace vex
