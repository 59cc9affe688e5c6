// MD5 text digests: the library's digest bytes as lower-case hexadecimal.
#include "common/md5.hpp"

#include "common/md5_digest.hpp"

namespace vex {

std::string Md5(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Md5Digest digest = md5Digest(text);
  std::string out;
  out.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

}  // namespace vex
