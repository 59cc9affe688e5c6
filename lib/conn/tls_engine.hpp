// OpenSSL driven through memory: received ciphertext is handed in, encrypted output is taken
// out, and nothing here waits or touches a socket, so the stream above decides when and how
// much to read and write. Not thread-safe: its owner serialises every call.
#pragma once

#include "common/result.hpp"

#include <boost/asio/buffer.hpp>

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vex {

namespace asio = boost::asio;

class TlsEngine {
 public:
  TlsEngine(SSL_CTX* context, bool isClient);
  ~TlsEngine();
  TlsEngine(const TlsEngine&) = delete;
  TlsEngine& operator=(const TlsEngine&) = delete;

  SSL* nativeHandle() const noexcept { return ssl_; }

  // Runs the handshake as far as the received bytes allow: true once it is complete, false
  // while it needs more input.
  Result<bool> handshake();

  // Decrypts into `buffer` what the received bytes hold, across as many records as fit.
  // No bytes and no error means that more input is needed; the peer's closing alert is the
  // end-of-stream error. Records of the peer that call for an answer (a key update) leave it
  // in the output; a peer that keeps asking while not reading what we send fails the read
  // (no_buffer_space) once more than maxUnsentReplies bytes of answers wait.
  IoResult read(asio::mutable_buffer buffer);

  // Encrypts `bytes` into the output. Small pieces are gathered until they fill a record
  // (16 KiB), so that a run of small writes does not become a run of small records; flush()
  // seals what is gathered.
  Error write(asio::const_buffer bytes);
  Error flush();

  // Encrypted bytes waiting to be sent.
  std::size_t outputSize() const noexcept { return output_.size(); }
  // Hands them over: the buffer stays valid, and unchanged, until the next call.
  asio::const_buffer takeOutput();

  // Where the next received bytes go; only while the received bytes are used up (read() or
  // handshake() asked for more). The space is large only after a read below that filled the
  // space it was given, that is while more is waiting; otherwise it is small, so that a
  // stream waiting for its peer holds little.
  asio::mutable_buffer inputSpace();
  void received(std::size_t n) noexcept;

  static constexpr std::size_t recordSize = 16 * 1024;
  static constexpr std::size_t smallInput = 2 * 1024;
  static constexpr std::size_t largeInput = 256 * 1024;
  static constexpr std::size_t maxUnsentReplies = 64 * 1024;

 private:
  struct BioMethodFree {
    void operator()(BIO_METHOD* method) const noexcept { BIO_meth_free(method); }
  };

  static int bioRead(BIO* bio, char* data, int size);
  static int bioWrite(BIO* bio, const char* data, int size);
  static long bioControl(BIO* bio, int command, long number, void* pointer);

  Error writeRecords(const std::uint8_t* data, std::size_t size);

  std::unique_ptr<BIO_METHOD, BioMethodFree> bioMethod_;
  SSL* ssl_ = nullptr;

  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t inputCapacity_ = 0;
  std::size_t inputBegin_ = 0;  // the received bytes not yet given to OpenSSL
  std::size_t inputEnd_ = 0;
  bool largeInputWanted_ = false;

  std::vector<std::uint8_t> gathered_;  // plaintext waiting to fill a record
  std::vector<std::uint8_t> output_;    // encrypted, not yet taken
  std::vector<std::uint8_t> taken_;     // encrypted, taken by the last takeOutput()
  std::size_t unsentReplies_ = 0;       // bytes of output_ that read() produced
  Error readFailure_;                   // once a read has failed, every later one does
};

}  // namespace vex
