// The MD5 digest over OpenSSL's EVP interface (every system but Windows).
#include "common/md5_digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace vex {

Md5Digest md5Digest(std::string_view text) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("MD5 is not available from OpenSSL");
  }
  return digest;
}

}  // namespace vex
