// The raw MD5 digest, computed by the system's cryptography library: OpenSSL
// (md5_openssl.cpp) or, on Windows, BCrypt (md5_bcrypt.cpp), chosen by the build.
#pragma once

#include <array>
#include <string_view>

namespace vex {

using Md5Digest = std::array<unsigned char, 16>;

// The 16 digest bytes of `text`. Throws std::runtime_error only when the library has no MD5
// at all, a broken installation with which nothing sensible can go on the wire.
Md5Digest md5Digest(std::string_view text);

}  // namespace vex
