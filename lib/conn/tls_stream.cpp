// TLS streams: the engine, the caller's read and write and the two operations below are
// touched under the stream's mutex only, so the read, the write, their cancellations and
// Close may come from different threads.
#include "conn/tls_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <string>
#include <type_traits>

namespace vex {
namespace {

// A write below carries up to this many bytes of records, more than the multiplexer's largest
// batch (256 KiB and one frame), so that a batch leaves in one write; the next batch of a
// longer write is encrypted while it is under way.
constexpr std::size_t sendBatch = 512 * 1024;

IoHandler take(std::optional<IoHandler>& waiting) {
  IoHandler handler(std::move(*waiting));
  waiting.reset();
  return handler;
}

}  // namespace

std::shared_ptr<asio::ssl::context> makeTlsClientContext() {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  context->set_verify_mode(asio::ssl::verify_none);
  return context;
}

std::shared_ptr<TlsStream> TlsStream::Client(StreamPtr next,
                                             std::shared_ptr<asio::ssl::context> context,
                                             std::string_view serverName) {
  auto stream = std::make_shared<TlsStream>(Private{}, std::move(next), std::move(context), true);
  error_code notAnAddress;
  asio::ip::make_address(serverName, notAnAddress);
  if (!serverName.empty() && notAnAddress) {
    const std::string name(serverName);
    SSL_set_tlsext_host_name(stream->nativeHandle(), name.c_str());
  }
  return stream;
}

std::shared_ptr<TlsStream> TlsStream::Server(StreamPtr next,
                                             std::shared_ptr<asio::ssl::context> context) {
  return std::make_shared<TlsStream>(Private{}, std::move(next), std::move(context), false);
}

TlsStream::TlsStream(Private, StreamPtr next, std::shared_ptr<asio::ssl::context> context,
                     bool isClient)
    : next_(std::move(next)),
      context_(std::move(context)),
      engine_(context_->native_handle(), isClient) {}

// A handler of an operation below: it runs on the stream's executor, and `signal` cancels
// the operation.
template <class Handler>
auto TlsStream::below(asio::cancellation_signal& signal, Handler handler) {
  return asio::bind_cancellation_slot(
      signal.slot(), asio::bind_executor(next_->get_executor(), std::move(handler)));
}

asio::awaitable<Error> TlsStream::Handshake() {
  for (;;) {
    if (closed_) co_return errc::closed;
    std::unique_lock lock(mu_);
    const Result<bool> step = engine_.handshake();
    const asio::const_buffer output = engine_.takeOutput();
    lock.unlock();
    // What the engine wrote goes out even after a failure: it is the alert telling the peer.
    if (output.size() != 0) {
      if (Error e = co_await next_->Write(output)) co_return translate(e.code());
    }
    if (!step) co_return translate(step.error().code());
    if (step.value()) co_return Error();
    lock.lock();
    const asio::mutable_buffer space = engine_.inputSpace();
    lock.unlock();
    auto [n, err] = co_await next_->Read(space);
    lock.lock();
    engine_.received(n);
    lock.unlock();
    if (err) co_return translate(err.code());
  }
}

void TlsStream::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  std::lock_guard lock(mu_);
  if (closed_) {
    complete(std::move(handler), make_error_code(errc::closed), 0);
    return;
  }
  if (buffer.size() == 0) {
    complete(std::move(handler), {}, 0);
    return;
  }
  read_.buffer = buffer;
  read_.cancelled = false;
  ++read_.generation;
  forwardCancellation(handler, read_);
  read_.handler.emplace(std::move(handler));
  advanceRead();
}

void TlsStream::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  initiateWriteAll(buffer, std::move(handler));
}

void TlsStream::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  std::lock_guard lock(mu_);
  single_ = buffer;
  startWrite(std::span(&single_, 1), std::move(handler));
}

asio::awaitable<Error> TlsStream::WriteGather(std::span<const asio::const_buffer> buffers) {
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec, n] = co_await asio::async_initiate<decltype(token), void(error_code, std::size_t)>(
      [this, buffers](auto handler) {
        std::lock_guard lock(mu_);
        startWrite(buffers, bindNeverInline(std::move(handler)));
      },
      token);
  co_return Error(ec);
}

void TlsStream::startWrite(std::span<const asio::const_buffer> pieces, IoHandler handler) {
  if (closed_ || sendFailure_) {
    const error_code failure = sendFailure_ ? sendFailure_ : make_error_code(errc::closed);
    complete(std::move(handler), translate(failure), 0);
    return;
  }
  write_.pieces = pieces;
  write_.offset = 0;
  write_.total = 0;
  ++write_.generation;
  forwardCancellation(handler, write_);
  write_.handler.emplace(std::move(handler));
  advanceWrite();
}

// Serves the read from what the engine holds; only when it holds nothing does the read wait
// for the stream below. A read cancelled meanwhile ends as cancelled, and what arrived for it
// stays for the next one.
void TlsStream::advanceRead() {
  if (read_.cancelled) {
    complete(take(read_.handler), asio::error::operation_aborted, 0);
    return;
  }
  auto [n, err] = engine_.read(read_.buffer);
  // Answers to the peer's records go out now unless a write below is under way, which then
  // takes them along.
  advanceWrite();
  if (n > 0 || err) {
    complete(take(read_.handler), translate(err.code()), n);
    return;
  }
  receiving_ = true;
  next_->async_read_some(engine_.inputSpace(),
                         below(receiveCancel_, [stream = self()](error_code ec, std::size_t n) {
                           stream->onReceived(ec, n);
                         }));
}

void TlsStream::onReceived(error_code ec, std::size_t n) {
  std::lock_guard lock(mu_);
  receiving_ = false;
  engine_.received(n);
  if (ec) {
    complete(take(read_.handler), translate(ec), 0);
  } else {
    advanceRead();
  }
}

// Moves the write along: encrypts more of it while less than a batch of records waits,
// sends what waits when no write below is under way, and ends the write once all of it is
// sent or a write below has failed.
void TlsStream::advanceWrite() {
  if (write_.handler && !sendFailure_) encryptSome();
  if (!sending_ && !sendFailure_ && engine_.outputSize() != 0) startSend();
  if (!write_.handler || sending_) return;
  if (sendFailure_) {
    complete(take(write_.handler), translate(sendFailure_), write_.total);
  } else if (write_.pieces.empty()) {
    complete(take(write_.handler), {}, write_.total);
  }
}

void TlsStream::encryptSome() {
  while (!write_.pieces.empty() && engine_.outputSize() < sendBatch) {
    const asio::const_buffer rest = write_.pieces.front() + write_.offset;
    const std::size_t n = std::min(rest.size(), sendBatch);
    if (Error e = engine_.write(asio::buffer(rest.data(), n))) {
      sendFailure_ = e.code();
      return;
    }
    write_.total += n;
    write_.offset += n;
    if (write_.offset == write_.pieces.front().size()) {
      write_.pieces = write_.pieces.subspan(1);
      write_.offset = 0;
    }
  }
  if (write_.pieces.empty()) {
    if (Error e = engine_.flush()) sendFailure_ = e.code();
  }
}

void TlsStream::startSend() {
  sending_ = true;
  next_->async_write_all(
      engine_.takeOutput(),
      below(sendCancel_, [stream = self()](error_code ec, std::size_t) { stream->onSent(ec); }));
}

void TlsStream::onSent(error_code ec) {
  std::lock_guard lock(mu_);
  sending_ = false;
  if (ec && !sendFailure_) sendFailure_ = ec;
  advanceWrite();
}

// The caller's cancellation of `op` reaches the operation below it, under the lock and only
// while that very operation is in progress; a late one finds another generation.
template <class Operation>
void TlsStream::forwardCancellation(IoHandler& handler, Operation& op) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  if (!slot.is_connected()) return;
  slot.assign([weak = std::weak_ptr<TlsStream>(self()), &op,
               generation = op.generation](asio::cancellation_type type) {
    auto stream = weak.lock();
    if (!stream) return;
    std::lock_guard lock(stream->mu_);
    if (!op.handler || op.generation != generation) return;
    if constexpr (std::is_same_v<Operation, PendingRead>) {
      op.cancelled = true;
      if (stream->receiving_) stream->receiveCancel_.emit(type);
    } else {
      // Records cut off half-way cannot be resumed: the write fails, and every later one.
      if (stream->sending_) stream->sendCancel_.emit(type);
    }
  });
}

error_code TlsStream::translate(error_code ec) const {
  if (ec && closed_) return make_error_code(errc::closed);
  return ec;
}

void TlsStream::Close() {
  if (closed_.exchange(true)) return;
  next_->Close();
}

}  // namespace vex
