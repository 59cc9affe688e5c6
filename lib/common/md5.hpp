// MD5 text digests: the form in which versions and verify keys travel to the server.
#pragma once

#include <string>
#include <string_view>

namespace vex {

// The MD5 digest of `text`'s bytes as 32 lower-case hexadecimal characters, high nibble
// first.
std::string Md5(std::string_view text);

}  // namespace vex
