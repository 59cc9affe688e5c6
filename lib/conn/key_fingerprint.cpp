// SHA-256 over the DER public key, in Base64 without padding.
#include "conn/key_fingerprint.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <memory>

namespace vex {

Result<std::string> KeyFingerprint(X509* certificate) {
  // The key is borrowed from the certificate and must not be freed here. A null certificate ends
  // in the same error as an unreadable key, through the length of -1.
  X509_PUBKEY* key = certificate ? X509_get_X509_PUBKEY(certificate) : nullptr;
  // Starting from null makes i2d_X509_PUBKEY allocate the output buffer itself, which this
  // function then has to release.
  unsigned char* der = nullptr;
  const int length = key ? i2d_X509_PUBKEY(key, &der) : -1;
  if (length <= 0) return Error::Message("the server certificate has no readable public key");
  const std::unique_ptr<unsigned char, void (*)(void*)> owned(der,
                                                              [](void* p) { OPENSSL_free(p); });

  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(der, static_cast<std::size_t>(length), digest.data());
  // EVP_EncodeBlock writes 4 characters per 3 bytes, padding included, and a final NUL.
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> text{};
  // The 32 digest bytes become 44 characters, the last one '=' padding, so 43 remain after the
  // prefix once it is stripped.
  const int written = EVP_EncodeBlock(text.data(), digest.data(), SHA256_DIGEST_LENGTH);
  std::string encoded(reinterpret_cast<const char*>(text.data()),
                      static_cast<std::size_t>(written));
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return "SHA256:" + encoded;
}

Result<std::string> PeerKeyFingerprint(SSL* ssl) {
  // The get0 form adds no reference: the certificate still belongs to the connection and must not
  // be freed here.
  X509* certificate = SSL_get0_peer_certificate(ssl);
  if (!certificate) return Error::Message("the server presented no certificate");
  return KeyFingerprint(certificate);
}

}  // namespace vex
