// TLS over any Stream, itself a Stream. Every use of the TLS engine runs on one strand; the
// stream below carries the deadlines and Close.
#pragma once

#include "conn/stream.hpp"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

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

  // Runs the TLS handshake; the stream below's deadlines bound it.
  asio::awaitable<Error> Handshake();

  executor_type get_executor() override { return next_->get_executor(); }
  void Close() override;
  NetAddr LocalAddr() const override { return next_->LocalAddr(); }
  NetAddr RemoteAddr() const override { return next_->RemoteAddr(); }
  void SetReadDeadline(Deadline deadline) override { next_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { next_->SetWriteDeadline(deadline); }

  SSL* nativeHandle() { return ssl_.native_handle(); }

  // Joins the buffers and writes them as one: the TLS layer copies every byte into its
  // records anyway, and one write fills whole records instead of one small record per piece.
  asio::awaitable<Error> WriteGather(std::span<const asio::const_buffer> buffers) override;

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;

 private:
  // One kind of operation (read, write, handshake): at most one is in progress.
  struct Operation {
    asio::cancellation_signal cancel;  // touched on the strand only
    std::atomic<std::uint64_t> issued{0};
    std::uint64_t current = 0;  // generation of the operation in progress (strand only)
    bool pending = false;       // strand only
  };

  template <class StartOperation>
  void start(Operation& op, StartOperation operation, IoHandler handler);
  std::shared_ptr<TlsStream> self() {
    return std::static_pointer_cast<TlsStream>(shared_from_this());
  }
  error_code translate(error_code ec) const;

  StreamPtr next_;
  std::shared_ptr<asio::ssl::context> context_;
  asio::strand<asio::any_io_executor> strand_;
  asio::ssl::stream<Stream&> ssl_;
  const bool isClient_;
  std::atomic<bool> closed_{false};
  Operation read_;
  Operation write_;
  Operation handshake_;
  std::vector<std::uint8_t>
      gathered_;  // WriteGather's joined bytes; writes on a stream never overlap
};

}  // namespace vex
