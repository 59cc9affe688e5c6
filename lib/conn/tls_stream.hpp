// TLS over any Stream, itself a Stream. A TlsEngine does the TLS work in memory; this class
// moves its bytes to and from the stream below in large pieces: a write hands the engine all
// of its buffers and sends the records in one write below, a read brings in up to 256 KiB and
// decrypts as much of it as the caller's buffer takes. One read and one write may be in
// progress at once; the stream below carries the deadlines and Close.
#pragma once

#include "conn/stream.hpp"
#include "conn/tls_engine.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

namespace vex {

// A client context that accepts any server certificate: the servers this client talks to
// present self-signed certificates, so neither the chain nor the name is checked. Protocol
// versions and cipher suites are OpenSSL's defaults.
std::shared_ptr<asio::ssl::context> makeTlsClientContext();

class TlsStream final : public Stream {
  struct Private {};

 public:
  // A client over `next`. `serverName` is offered for name indication only when it is a
  // host name; an IP address (or an empty text) is not offered.
  static std::shared_ptr<TlsStream> Client(StreamPtr next,
                                           std::shared_ptr<asio::ssl::context> context,
                                           std::string_view serverName);
  static std::shared_ptr<TlsStream> Server(StreamPtr next,
                                           std::shared_ptr<asio::ssl::context> context);

  TlsStream(Private, StreamPtr next, std::shared_ptr<asio::ssl::context> context, bool isClient);

  // Runs the TLS handshake, before any read or write; the stream below's deadlines bound it.
  asio::awaitable<Error> Handshake();

  executor_type get_executor() override { return next_->get_executor(); }
  void Close() override;
  NetAddr LocalAddr() const override { return next_->LocalAddr(); }
  NetAddr RemoteAddr() const override { return next_->RemoteAddr(); }
  void SetReadDeadline(Deadline deadline) override { next_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { next_->SetWriteDeadline(deadline); }

  // For inspecting the session once the handshake is done (the peer's certificate).
  SSL* nativeHandle() { return engine_.nativeHandle(); }

  // Every piece goes to the engine, small ones gathered into full records, and the records
  // leave in as few writes below as the stream below takes.
  asio::awaitable<Error> WriteGather(std::span<const asio::const_buffer> buffers) override;

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  // Both write the whole buffer.
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override;

 private:
  // The handlers wait in optionals: Boost 1.81's any_completion_handler cannot be
  // move-assigned (the assignment wraps the handler in itself without end).
  //
  // The caller's read while it waits for the stream below.
  struct PendingRead {
    asio::mutable_buffer buffer;
    std::optional<IoHandler> handler;
    std::uint64_t generation = 0;  // tells a late cancellation from the current read's
    bool cancelled = false;
  };
  // The caller's write: the pieces not yet handed to the engine.
  struct PendingWrite {
    std::span<const asio::const_buffer> pieces;
    std::size_t offset = 0;  // into pieces.front()
    std::size_t total = 0;
    std::optional<IoHandler> handler;
    std::uint64_t generation = 0;
  };

  // Everything below runs under mu_.
  void startWrite(std::span<const asio::const_buffer> pieces, IoHandler handler);
  void advanceRead();
  void advanceWrite();
  void encryptSome();
  void startSend();
  void onReceived(error_code ec, std::size_t n);  // these two take the lock
  void onSent(error_code ec);
  template <class Handler>
  auto below(asio::cancellation_signal& signal, Handler handler);
  template <class Operation>
  void forwardCancellation(IoHandler& handler, Operation& op);
  error_code translate(error_code ec) const;
  std::shared_ptr<TlsStream> self() {
    return std::static_pointer_cast<TlsStream>(shared_from_this());
  }

  const StreamPtr next_;
  const std::shared_ptr<asio::ssl::context> context_;
  std::atomic<bool> closed_{false};

  std::mutex mu_;
  TlsEngine engine_;
  PendingRead read_;
  PendingWrite write_;
  asio::const_buffer single_;  // the piece of a one-buffer write
  bool receiving_ = false;     // a read below is in progress
  bool sending_ = false;       // a write below is in progress
  error_code sendFailure_;     // a failed write below leaves records half sent: every later
                               // write fails with it
  asio::cancellation_signal receiveCancel_;
  asio::cancellation_signal sendCancel_;
};

}  // namespace vex
