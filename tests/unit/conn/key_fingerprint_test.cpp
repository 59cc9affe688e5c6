// The key fingerprint of a known certificate against the value the openssl tool gives for it
// (`openssl x509 -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256
// -binary | base64`), written as "SHA256:" and unpadded Base64.
#include "conn/key_fingerprint.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <memory>
#include <string_view>

namespace vex {
namespace {

// A certificate only (no private key), made for this test.
constexpr std::string_view kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBizCCATGgAwIBAgIUO67T4yHOZIikNCy6g3Eovu9i5BIwCgYIKoZIzj0EAwIw
GzEZMBcGA1UEAwwQZmluZ2VycHJpbnQtdGVzdDAeFw0yNjEyMjQxMzE1MjJaFw0z
NjEyMjExMzE1MjJaMBsxGTAXBgNVBAMMEGZpbmdlcnByaW50LXRlc3QwWTATBgcq
hkjOPQIBBggqhkjOPQMBBwNCAARnGcx5B4G8U/kn/cBeEJ3l+yJTMxldA+mzpOat
O4jzCETuQkCIagRGSRAU48HN0tfiV2gBjuMXWAcznRtMJ7EIo1MwUTAdBgNVHQ4E
FgQUy7pefeZBA6X3W9EtEcLRBE9rxJwwHwYDVR0jBBgwFoAUy7pefeZBA6X3W9Et
EcLRBE9rxJwwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiB4Aiyt
MMaVy9UrDoY/3/gz1EElCE1JMOaJ7bDw2jfA2gIhALybJP8NXCs7ZLWQVbmmxEOZ
oBcs4C6ZcBPuiUncXiNg
-----END CERTIFICATE-----
)";

TEST(KeyFingerprintTest, IsTheSha256OfTheDerPublicKeyInUnpaddedBase64) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(kCertificate.data(), static_cast<int>(kCertificate.size())), BIO_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  ASSERT_TRUE(certificate);
  auto fingerprint = KeyFingerprint(certificate.get());
  ASSERT_TRUE(fingerprint.ok()) << fingerprint.error().message();
  EXPECT_EQ(fingerprint.value(), "SHA256:fv6Zyx8b6SRkOk0dEQHZcuUtmQw6iSEAMH7qH5j+LuA");
}

TEST(KeyFingerprintTest, NoCertificateIsAnError) {
  auto fingerprint = KeyFingerprint(nullptr);
  ASSERT_FALSE(fingerprint.ok());
  EXPECT_EQ(fingerprint.error().message(), "the server certificate has no readable public key");
}

}  // namespace
}  // namespace vex
