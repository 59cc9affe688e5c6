// Certificate generation with OpenSSL 3.
#include "testserver/self_signed.hpp"

#include "conn/key_fingerprint.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>
#include <vector>

namespace vex::testserver {
namespace {

// Builds TLS server identities in memory with OpenSSL. makeSelfSignedCertificate produces a key
// and certificate as PEM text, makeTlsServerContext loads such a pair into an Asio context, and
// presentedFingerprint reads the certificate back out of that context. keptCertificate chains the
// three steps and holds on to the context. The OpenSSL objects sit in unique_ptrs with this
// deleter, so an early error return frees what was already made.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Error openSslError(const char* what) {
  return Error::Message(std::string("openssl: ") + what);
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed.
std::string drain(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Result<PemPair> makeSelfSignedCertificate(const CertificateRequest& request) {
  KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return openSslError("key generation failed");
  CertPtr cert(X509_new());
  if (!cert) return openSslError("certificate allocation failed");

  // X.509 versions are encoded from zero, so 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The offsets count seconds from now. The default start of -3600 lies an hour back, so a peer
  // whose clock runs slightly behind still finds the certificate valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(request.notBefore.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(request.notAfter.count()));
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1,
                             -1, 0);
  // Using the subject as issuer is what makes the certificate self-issued. The name is copied, so
  // it must be complete by this point.
  X509_set_issuer_name(cert.get(), name);
  // Signing comes last because the signature covers the fields set above; a later change would
  // invalidate it.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return openSslError("signing failed");

  BioPtr certBio(BIO_new(BIO_s_mem()));
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  // The null checks come first so that no write touches a missing BIO. The null cipher leaves the
  // private key PEM unencrypted, so it can be loaded without a password.
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return openSslError("PEM encoding failed");
  }
  return PemPair{drain(certBio.get()), drain(keyBio.get())};
}

Result<std::shared_ptr<boost::asio::ssl::context>> makeTlsServerContext(const PemPair& pem) {
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  error_code ec;
  context->use_certificate_chain(boost::asio::buffer(pem.certificate), ec);
  if (ec) return Error(ec, "test server certificate: " + ec.message());
  context->use_private_key(boost::asio::buffer(pem.privateKey), ssl::context::pem, ec);
  if (ec) return Error(ec, "test server private key: " + ec.message());
  return context;
}

Result<std::string> presentedFingerprint(boost::asio::ssl::context& context) {
  // The certificate pointer is borrowed from the context and must not be freed here.
  return KeyFingerprint(SSL_CTX_get0_certificate(context.native_handle()));
}

Result<PresentedCertificate> keptCertificate() {
  static auto* const kept = new std::vector<std::shared_ptr<boost::asio::ssl::context>>;
  static std::mutex mu;
  auto pem = makeSelfSignedCertificate({});
  if (!pem) return pem.error();
  auto context = makeTlsServerContext(*pem);
  if (!context) return context.error();
  auto fingerprint = presentedFingerprint(*context.value());
  if (!fingerprint) return fingerprint.error();
  // The lock covers just the shared list; the slow key generation above runs outside it, so
  // concurrent callers do not wait for each other.
  std::lock_guard lock(mu);
  kept->push_back(context.value());
  return PresentedCertificate{context.value(), fingerprint.value()};
}

}  // namespace vex::testserver
