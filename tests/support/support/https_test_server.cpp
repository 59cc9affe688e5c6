// The HTTPS test server: certificates made with OpenSSL, requests read by hand (a request line
// and headers are all a GET needs), one blocking connection at a time.
#include "support/https_test_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <cctype>
#include <fstream>
#include <istream>
#include <stdexcept>

namespace vex::test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Serves fixed HTTPS responses on the loopback address from one background thread. The constructor
// makes an authority and a server certificate, writes the authority's PEM for clients to trust,
// binds a port and only then starts serve(), which takes connections one after another. Callers
// and serve() share responses_, seen_ and counts_ under mu_. The destructor sets stopping_,
// connects once to release the blocked accept and joins the thread.
struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names issuer and subject, from which values such as "hash" are computed.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so `ext` is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself when issuer is
// null, making a self-signed authority).
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        long serial) {
  CertPtr cert(X509_new());
  require(cert != nullptr, "allocation");
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity starts an hour back, which tolerates a small clock difference, and ends a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-signed certificate copies its own subject as issuer, so the subject must be set before
  // this.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // Clients match the host they connect to against these names; the IP entry covers the address
    // that host() gives.
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // "hash" is derived from the public key, so X509_set_pubkey has to come first.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  }
  // The signature covers all the fields above, so signing comes last. X509_sign returns 0 on
  // failure.
  require(X509_sign(cert.get(), issuerKey, EVP_sha256()) != 0, "signing");
  return cert;
}

std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the text is copied before BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and loads without a password.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, hence the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// The acceptor is built on `io`, so `io` is declared first and destroyed last. Nothing runs `io`,
// because the server uses only blocking calls.
struct HttpsTestServer::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
};

HttpsTestServer::HttpsTestServer(const std::filesystem::path& folder)
    : impl_(std::make_unique<Impl>()), caFile_(folder / "ca.pem") {
  KeyPtr caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  KeyPtr serverKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  require(caKey && serverKey, "key generation");
  // A null issuer makes this one self-signed. The serials 1 and 2 differ because both certificates
  // carry the same issuer name.
  CertPtr ca = makeCertificate(caKey.get(), "vex test authority", nullptr, caKey.get(), 1);
  CertPtr server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
  // The temporary stream closes at the end of this statement, so the file is written out before
  // the server starts.
  std::ofstream(caFile_, std::ios::binary) << pem(ca.get());

  const std::string chain = pem(server.get());
  const std::string key = pem(serverKey.get());
  impl_->tls.use_certificate_chain(asio::buffer(chain));
  impl_->tls.use_private_key(asio::buffer(key), ssl::context::pem);

  // Port 0 lets the system pick a free port, which local_endpoint() reports after the bind.
  const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // Started last, since serve() uses the acceptor and the TLS context. Clients may connect
  // earlier: the listening socket queues them.
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  // Set before the connection below; otherwise serve() could take that for a client and block in
  // accept again.
  stopping_ = true;
  // Wakes the blocked accept.
  boost::system::error_code ec;
  tcp::socket poke(impl_->io);
  poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  thread_.join();
}

// Replaces any earlier answer for the path and may be called while the server runs; the next
// request sees it.
void HttpsTestServer::respond(const std::string& path, Response response) {
  std::lock_guard lock(mu_);
  responses_[path] = std::move(response);
}

HttpsTestServer::Response HttpsTestServer::responseFor(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = responses_.find(path);
  return it == responses_.end() ? Response{404, {}, "not found"} : it->second;
}

void HttpsTestServer::redirect(const std::string& path, const std::string& location) {
  respond(path, Response{302, {{"Location", location}}, ""});
}

std::string HttpsTestServer::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://" + host() + path;
}

std::map<std::string, std::string> HttpsTestServer::lastRequestHeaders(const std::string& path) {
  std::lock_guard lock(mu_);
  // For a path not yet requested, operator[] inserts an empty entry, so even this lookup changes
  // the map and needs the lock.
  return seen_[path];
}

int HttpsTestServer::requestCount(const std::string& path) {
  std::lock_guard lock(mu_);
  return counts_[path];
}

void HttpsTestServer::serve() {
  while (!stopping_) {
    boost::system::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor.accept(socket, ec);
    // Tested before `ec`, so that the thread ends whether or not the accept succeeded.
    if (stopping_) return;
    if (ec) continue;

    // The stream only refers to `socket`, which is declared earlier and so outlives it. Both go at
    // the end of each pass, closing the connection.
    ssl::stream<tcp::socket&> stream(socket, impl_->tls);
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) continue;  // a client that does not trust the authority gives up here

    asio::streambuf buffer;
    asio::read_until(stream, buffer, "\r\n\r\n", ec);
    if (ec) continue;
    std::istream in(&buffer);
    std::string method, target, version;
    in >> method >> target >> version;
    std::map<std::string, std::string> headers;
    std::string line;
    // Takes the "\r" left after the version; the loop below would otherwise read it as the blank
    // line that ends the headers.
    std::getline(in, line);
    while (std::getline(in, line) && line != "\r") {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      // getline cuts at '\n' and leaves the '\r': "Host: a\r" is stored as "host" with value "a".
      // A repeated header keeps its last value.
      if (!value.empty() && value.back() == '\r') value.pop_back();
      headers[lower(line.substr(0, colon))] = value;
    }

    Response response{404, {}, "not found"};
    {
      // Recorded before the reply goes out, so a client holding its reply finds the request
      // counted. The key is the target as sent, any query included.
      std::lock_guard lock(mu_);
      seen_[target] = headers;
      ++counts_[target];
      if (auto it = responses_.find(target); it != responses_.end()) response = it->second;
    }
    std::string head =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.announceLength)
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    asio::write(stream, asio::buffer(head), ec);
    // A HEAD request gets the same headers, with the length of the body left out here.
    if (!ec && method != "HEAD") asio::write(stream, asio::buffer(response.body), ec);
    // Sends the TLS close notice, which tells a client reading to the end that the body is
    // complete.
    stream.shutdown(ec);
  }
}

}  // namespace vex::test
