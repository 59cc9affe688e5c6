// The fingerprint by which a TLS server is recognised from one connection to the next: the
// SHA-256 digest of its certificate's public key (the DER SubjectPublicKeyInfo), written as
// "SHA256:" followed by the digest in standard Base64 without padding. A server that renews
// its certificate over the same key keeps its fingerprint.
#pragma once

#include "common/result.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace vex {

// The fingerprint of `certificate`'s public key.
Result<std::string> KeyFingerprint(X509* certificate);

// The fingerprint of the certificate that the peer of a finished handshake presented; an
// error when it presented none.
Result<std::string> PeerKeyFingerprint(SSL* ssl);

}  // namespace vex
