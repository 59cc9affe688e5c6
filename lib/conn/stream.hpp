// The stream interface: one ordered, reliable byte stream (a TCP connection, TLS over any
// stream, a multiplexer stream, a KCP session...), with deadlines and an idempotent Close.
//
// It models Asio's AsyncReadStream and AsyncWriteStream, so composed operations
// (asio::async_read of an exact size, asio::ssl::stream<Stream&>, Beast's HTTP reader) run
// over any implementation. Implementations provide the virtual initiate* functions, which
// receive type-erased completion handlers; the handler's associated executor and
// cancellation slot must be honoured.
#pragma once

#include "common/never_inline.hpp"
#include "common/result.hpp"
#include "conn/net_addr.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include <chrono>
#include <memory>
#include <span>

namespace vex {

namespace asio = boost::asio;

// An absolute point in time after which a wait fails with errc::timeout. The default value
// means "no deadline"; a deadline already in the past when a wait begins imposes no limit on
// that wait either.
using Deadline = std::chrono::steady_clock::time_point;

using IoHandler = asio::any_completion_handler<void(error_code, std::size_t)>;

// Queues `handler`'s invocation with this outcome on its executor.
void complete(IoHandler handler, error_code ec, std::size_t n);

class Stream : public std::enable_shared_from_this<Stream> {
 public:
  using executor_type = asio::any_io_executor;
  using lowest_layer_type = Stream;

  virtual ~Stream() = default;

  virtual executor_type get_executor() = 0;
  lowest_layer_type& lowest_layer() noexcept { return *this; }

  // Reads at least one byte into the first non-empty buffer of the sequence.
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, asio::mutable_buffer b) {
          initiateRead(b, bindNeverInline(std::move(handler)));
        },
        token, firstBuffer<asio::mutable_buffer>(buffers));
  }

  // Writes at least one byte from the first non-empty buffer of the sequence.
  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, asio::const_buffer b) {
          initiateWrite(b, bindNeverInline(std::move(handler)));
        },
        token, firstBuffer<asio::const_buffer>(buffers));
  }

  // Writes the whole buffer as one write of the stream (a multiplexer stream, for example,
  // keeps one write together towards its peer).
  template <class Token>
  auto async_write_all(asio::const_buffer buffer, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, asio::const_buffer b) {
          initiateWriteAll(b, bindNeverInline(std::move(handler)));
        },
        token, buffer);
  }

  // Waits, without a buffer, until a read would not have to wait: bytes or the stream's end
  // have arrived. Completes with success then, or with the failure of the wait itself (a
  // deadline, a close); the read that follows gives the bytes or the end. Only for streams
  // whose CanWaitReadable() is true: the others complete at once, and a read into a buffer
  // is then the only way to wait.
  template <class Token>
  auto async_wait_readable(Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler) { initiateWaitReadable(bindNeverInline(std::move(handler))); }, token);
  }
  virtual bool CanWaitReadable() const noexcept { return false; }
  // Reads what is there without waiting, for streams whose CanWaitReadable() is true: the
  // bytes, the end or a failure, or asio::error::would_block with nothing read. The others
  // always give would_block. A read in progress and this one exclude each other.
  virtual IoResult ReadNow(asio::mutable_buffer buffer);
  // Whether the last read stopped inside one of the peer's writes whose rest is on its way.
  // Only a stream that keeps its peer's write boundaries knows; the others say no.
  virtual bool LastReadEndedMidWrite() const noexcept { return false; }
  // Whether the bytes of the next writes are followed at once by more of the same message. A
  // socket may then hold back a partly filled packet until the rest comes, rather than send
  // it (and wake its reader) twice; streams that cannot hold bytes back ignore it.
  virtual void SetMoreFollows(bool) noexcept {}

  // Coroutine forms: the bytes read by one read, and the failure of a whole write.
  asio::awaitable<IoResult> Read(asio::mutable_buffer buffer);
  asio::awaitable<Error> Write(asio::const_buffer buffer);

  // Writes every byte of `buffers`, in order; the buffers stay the caller's and must stay
  // valid until the write ends. The default writes them one whole write at a time; a TCP
  // stream hands many of them to one system call, a TLS stream joins them into one record
  // run. Only one write (of any form) may be in progress on a stream at a time.
  virtual asio::awaitable<Error> WriteGather(std::span<const asio::const_buffer> buffers);

  // Closes the stream from any thread; every pending and later operation fails with
  // errc::closed. Calling it again does nothing.
  virtual void Close() = 0;

  virtual NetAddr LocalAddr() const = 0;
  virtual NetAddr RemoteAddr() const = 0;

  // Deadlines apply to waits that begin afterwards. TCP and TLS streams also apply a deadline
  // set or cleared during a wait to that wait; multiplexer streams read it when a wait begins.
  virtual void SetReadDeadline(Deadline deadline) = 0;
  virtual void SetWriteDeadline(Deadline deadline) = 0;
  void SetDeadline(Deadline deadline) {
    SetReadDeadline(deadline);
    SetWriteDeadline(deadline);
  }

 protected:
  virtual void initiateRead(asio::mutable_buffer buffer, IoHandler handler) = 0;
  virtual void initiateWrite(asio::const_buffer buffer, IoHandler handler) = 0;
  // Default: repeated writes until the buffer is gone or one fails.
  virtual void initiateWriteAll(asio::const_buffer buffer, IoHandler handler);
  // Default: completes at once with success (the stream cannot tell).
  virtual void initiateWaitReadable(IoHandler handler);

 private:
  template <class Buffer, class Sequence>
  static Buffer firstBuffer(const Sequence& buffers) {
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      Buffer b(*it);
      if (b.size() != 0) return b;
    }
    return Buffer();
  }
};

using StreamPtr = std::shared_ptr<Stream>;

// Reads exactly `buffer.size()` bytes. A stream that ends before the first byte gives the
// end-of-stream error; one that ends later gives errc::unexpected_eof. The count says how
// many bytes did arrive.
asio::awaitable<IoResult> ReadFull(Stream& stream, asio::mutable_buffer buffer);

}  // namespace vex
