// TLS streams over the stream interface.
#include "conn/tls_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/ssl.h>

#include <string>

namespace vex {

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
      strand_(asio::make_strand(next_->get_executor())),
      ssl_(*next_, *context_),
      isClient_(isClient) {}

asio::awaitable<Error> TlsStream::Handshake() {
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [ec, ignored] =
      co_await asio::async_initiate<decltype(token), void(error_code, std::size_t)>(
          [this](auto handler) {
            const auto role =
                isClient_ ? asio::ssl::stream_base::client : asio::ssl::stream_base::server;
            start(
                handshake_,
                [this, role](auto done) { ssl_.async_handshake(role, std::move(done)); },
                bindNeverInline(std::move(handler)));
          },
          token);
  co_return Error(ec);
}

asio::awaitable<Error> TlsStream::WriteGather(std::span<const asio::const_buffer> buffers) {
  gathered_.clear();
  for (const auto& buffer : buffers) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.data());
    gathered_.insert(gathered_.end(), bytes, bytes + buffer.size());
  }
  co_return co_await Write(asio::buffer(gathered_));
}

void TlsStream::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  start(
      read_, [this, buffer](auto done) { ssl_.async_read_some(buffer, std::move(done)); },
      std::move(handler));
}

void TlsStream::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  start(
      write_, [this, buffer](auto done) { ssl_.async_write_some(buffer, std::move(done)); },
      std::move(handler));
}

template <class StartOperation>
void TlsStream::start(Operation& op, StartOperation operation, IoHandler handler) {
  const std::uint64_t generation = op.issued.fetch_add(1) + 1;

  // The caller's cancellation is carried to the strand, where it meets the TLS engine's own
  // operations; a late one finds another generation and does nothing.
  if (auto slot = asio::get_associated_cancellation_slot(handler); slot.is_connected()) {
    slot.assign(
        [weak = std::weak_ptr<TlsStream>(self()), &op, generation](asio::cancellation_type type) {
          auto stream = weak.lock();
          if (!stream) return;
          asio::dispatch(stream->strand_, [stream, &op, generation, type] {
            if (op.pending && op.current == generation) op.cancel.emit(type);
          });
        });
  }

  asio::dispatch(strand_, [stream = self(), &op, generation, operation = std::move(operation),
                           h = std::move(handler)]() mutable {
    if (stream->closed_) {
      complete(std::move(h), make_error_code(errc::closed), 0);
      return;
    }
    op.pending = true;
    op.current = generation;
    operation(asio::bind_cancellation_slot(
        op.cancel.slot(),
        // `n` defaults so that the handshake, which reports no count, completes here too.
        asio::bind_executor(stream->strand_, [stream, &op, h = std::move(h)](
                                                 error_code ec, std::size_t n = 0) mutable {
          op.pending = false;
          complete(std::move(h), stream->translate(ec), n);
        })));
  });
}

error_code TlsStream::translate(error_code ec) const {
  if (!ec) return ec;
  if (closed_) return make_error_code(errc::closed);
  // A peer that closes without TLS's closing alert has still ended the stream.
  if (ec == asio::ssl::error::stream_truncated) return eofCode();
  return ec;
}

void TlsStream::Close() {
  if (closed_.exchange(true)) return;
  next_->Close();
}

}  // namespace vex
