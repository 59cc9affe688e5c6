// The TLS engine: one SSL object whose BIO reads from the received bytes and appends to the
// output, both held here.
#include "conn/tls_engine.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <openssl/err.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace vex {
namespace {

// The error of a failed OpenSSL call, from SSL_get_error's `code` and the error queue: the
// peer's closing alert is the end of the stream, the rest read as Asio's TLS layer reports
// them.
error_code failureOf(int code) {
  if (code == SSL_ERROR_ZERO_RETURN) return eofCode();
  if (const unsigned long queued = ERR_get_error(); queued != 0) {
    return {static_cast<int>(queued), asio::error::get_ssl_category()};
  }
  return make_error_code(asio::ssl::error::unexpected_result);
}

}  // namespace

TlsEngine::TlsEngine(SSL_CTX* context, bool isClient)
    : bioMethod_(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "vex tls engine")), ssl_(SSL_new(context)) {
  BIO* bio = bioMethod_ ? BIO_new(bioMethod_.get()) : nullptr;
  if (!ssl_ || !bio) {
    BIO_free(bio);
    SSL_free(ssl_);
    throw std::bad_alloc();
  }
  BIO_meth_set_read(bioMethod_.get(), bioRead);
  BIO_meth_set_write(bioMethod_.get(), bioWrite);
  BIO_meth_set_ctrl(bioMethod_.get(), bioControl);
  BIO_set_data(bio, this);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);  // one BIO both ways; the SSL object owns it
  // Buffers of an idle connection go back to the allocator. Renegotiation is refused: it
  // would make a write wait for the peer's answer, and it only ever served attacks here.
  SSL_set_mode(ssl_, SSL_MODE_RELEASE_BUFFERS);
  SSL_set_options(ssl_, SSL_OP_NO_RENEGOTIATION);
  if (isClient) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
}

TlsEngine::~TlsEngine() {
  SSL_free(ssl_);
}

Result<bool> TlsEngine::handshake() {
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) return true;
  const int code = SSL_get_error(ssl_, result);
  if (code == SSL_ERROR_WANT_READ) return false;
  return Error(failureOf(code));
}

IoResult TlsEngine::read(asio::mutable_buffer buffer) {
  if (readFailure_) return {0, readFailure_};
  const std::size_t outputBefore = output_.size();
  auto* data = static_cast<std::uint8_t*>(buffer.data());
  std::size_t total = 0;
  while (total < buffer.size()) {
    ERR_clear_error();
    std::size_t n = 0;
    if (SSL_read_ex(ssl_, data + total, buffer.size() - total, &n) == 1) {
      total += n;
      continue;
    }
    const int code = SSL_get_error(ssl_, 0);
    if (code != SSL_ERROR_WANT_READ) readFailure_ = Error(failureOf(code));
    break;
  }
  unsentReplies_ += output_.size() - outputBefore;
  if (unsentReplies_ > maxUnsentReplies && !readFailure_) {
    readFailure_ = Error(make_error_code(asio::error::no_buffer_space));
  }
  // Bytes decrypted before a failure are delivered first; the failure comes with the next read.
  if (total > 0) return {total, Error()};
  return {0, readFailure_};
}

Error TlsEngine::write(asio::const_buffer bytes) {
  const auto* data = static_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  while (size > 0) {
    if (gathered_.empty() && size >= recordSize) {
      // Whole records go straight from the caller's bytes.
      const std::size_t whole = size - size % recordSize;
      if (Error e = writeRecords(data, whole)) return e;
      data += whole;
      size -= whole;
      continue;
    }
    const std::size_t n = std::min(size, recordSize - gathered_.size());
    gathered_.insert(gathered_.end(), data, data + n);
    data += n;
    size -= n;
    if (gathered_.size() == recordSize) {
      if (Error e = flush()) return e;
    }
  }
  return Error();
}

Error TlsEngine::flush() {
  if (gathered_.empty()) return Error();
  Error e = writeRecords(gathered_.data(), gathered_.size());
  gathered_.clear();
  return e;
}

Error TlsEngine::writeRecords(const std::uint8_t* data, std::size_t size) {
  ERR_clear_error();
  std::size_t written = 0;
  // The BIO takes every byte, so a write either seals all of them or fails.
  if (SSL_write_ex(ssl_, data, size, &written) == 1) return Error();
  return Error(failureOf(SSL_get_error(ssl_, 0)));
}

asio::const_buffer TlsEngine::takeOutput() {
  taken_.swap(output_);
  output_.clear();
  unsentReplies_ = 0;
  return asio::buffer(taken_);
}

asio::mutable_buffer TlsEngine::inputSpace() {
  assert(inputBegin_ == inputEnd_ && "received bytes would be lost");
  const std::size_t wanted = largeInputWanted_ ? largeInput : smallInput;
  if (inputCapacity_ != wanted) {
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
    inputCapacity_ = wanted;
  }
  inputBegin_ = inputEnd_ = 0;
  return asio::buffer(input_.get(), inputCapacity_);
}

void TlsEngine::received(std::size_t n) noexcept {
  inputEnd_ = inputBegin_ + n;
  largeInputWanted_ = n == inputCapacity_;
}

int TlsEngine::bioRead(BIO* bio, char* data, int size) {
  auto* self = static_cast<TlsEngine*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(size, 0)), self->inputEnd_ - self->inputBegin_);
  if (n == 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  std::memcpy(data, self->input_.get() + self->inputBegin_, n);
  self->inputBegin_ += n;
  return static_cast<int>(n);
}

int TlsEngine::bioWrite(BIO* bio, const char* data, int size) {
  auto* self = static_cast<TlsEngine*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);  // copied as one block
  self->output_.insert(self->output_.end(), bytes, bytes + size);
  return size;
}

long TlsEngine::bioControl(BIO*, int command, long, void*) {
  // Output is complete once appended; nothing else is asked of this BIO.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

}  // namespace vex
