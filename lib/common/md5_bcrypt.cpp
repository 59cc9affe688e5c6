// The MD5 digest on Windows, through the system's own cryptography (CNG's BCrypt), so that
// the engine needs no OpenSSL there.
#include "common/md5_digest.hpp"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <stdexcept>

namespace vex {
namespace {

// The algorithm provider, opened once for the process and shared by every thread, which
// BCrypt allows for hashing.
BCRYPT_ALG_HANDLE md5Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{};
    }
    return handle;
  }();
  return provider;
}

}  // namespace

Md5Digest md5Digest(std::string_view text) {
  Md5Digest digest{};
  BCRYPT_HASH_HANDLE hash = nullptr;
  const BCRYPT_ALG_HANDLE provider = md5Provider();
  bool ok =
      provider && BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes a non-const input pointer but only reads it.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
  ok = ok && BCRYPT_SUCCESS(BCryptHashData(hash, input, static_cast<ULONG>(text.size()), 0));
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), digest.size(), 0));
  if (hash) BCryptDestroyHash(hash);
  if (!ok) throw std::runtime_error("MD5 is not available from BCrypt");
  return digest;
}

}  // namespace vex
