// Self-signed certificates for the test server's TLS bridge, made at start so no key
// material is ever stored in the repository.
#pragma once

#include "common/result.hpp"

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace vex::testserver {

struct CertificateRequest {
  std::string commonName = "localhost";
  // Validity window relative to now; a window wholly in the past makes an expired
  // certificate.
  std::chrono::seconds notBefore = std::chrono::hours(-1);
  std::chrono::seconds notAfter = std::chrono::hours(24 * 365);
};

struct PemPair {
  std::string certificate;
  std::string privateKey;
};

// A fresh P-256 key and a self-signed certificate for it, both in PEM form.
Result<PemPair> makeSelfSignedCertificate(const CertificateRequest& request);

// A TLS server context that presents `pem`.
Result<std::shared_ptr<boost::asio::ssl::context>> makeTlsServerContext(const PemPair& pem);

// The key fingerprint (conn/key_fingerprint.hpp) of the certificate `context` presents.
Result<std::string> presentedFingerprint(boost::asio::ssl::context& context);

struct PresentedCertificate {
  std::shared_ptr<boost::asio::ssl::context> context;
  std::string fingerprint;
};

// A server context presenting a fresh certificate, with its fingerprint. The context is kept
// for the whole process, like the engine: a server's last reference to it may go on an engine
// thread while the process already exits. Safe from any thread.
Result<PresentedCertificate> keptCertificate();

}  // namespace vex::testserver
