// A Stream that carries its bytes Snappy-compressed in the framing format over another
// stream. Every write leaves at once as complete chunks (nothing is held back to fill a
// block), so the peer can decode each write without waiting for more.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/stream.hpp"
#include "relay/snappy_framing.hpp"

#include <boost/asio/strand.hpp>

#include <array>
#include <atomic>
#include <mutex>

namespace vex {

class SnappyConn final : public Stream {
  struct Private {};

 public:
  static std::shared_ptr<SnappyConn> New(StreamPtr next);
  SnappyConn(Private, StreamPtr next);

  // Closes as Close() does and reports how it went: the writer's own failure (an earlier
  // write that failed, or a second close), the close failure (the stream was already
  // closed), or both texts joined when both happened.
  Error CloseAndReport();

  executor_type get_executor() override { return next_->get_executor(); }
  void Close() override { (void)CloseAndReport(); }
  NetAddr LocalAddr() const override { return next_->LocalAddr(); }
  NetAddr RemoteAddr() const override { return next_->RemoteAddr(); }
  void SetReadDeadline(Deadline deadline) override { next_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { next_->SetWriteDeadline(deadline); }

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override;

 private:
  using Strand = asio::strand<asio::any_io_executor>;

  // Runs `operation` (a coroutine giving an IoResult) on `strand` and completes `handler`
  // with its outcome; the handler's cancellation reaches the operation's inner waits.
  template <class Operation>
  void run(Strand& strand, Operation operation, IoHandler handler);

  asio::awaitable<IoResult> read(asio::mutable_buffer buffer);
  asio::awaitable<error_code> readChunk();
  asio::awaitable<IoResult> write(asio::const_buffer buffer);
  error_code writeFailure() const;

  // Whether a read failure ends the stream for good (a framing failure, or its end) rather
  // than only that read (a deadline, a cancellation).
  static bool isFinal(const error_code& ec);

  std::shared_ptr<SnappyConn> self() {
    return std::static_pointer_cast<SnappyConn>(shared_from_this());
  }

  StreamPtr next_;
  std::atomic<bool> closed_{false};

  // Reader state, touched only by the one read in progress.
  Strand readStrand_;
  std::array<std::uint8_t, snappy_framing::kChunkHeaderLen> headerBytes_{};
  std::size_t headerHave_ = 0;  // header bytes of the chunk being read; 4 once it is parsed
  snappy_framing::ChunkHeader header_;
  std::size_t bodyHave_ = 0;  // body bytes of that chunk read so far
  Bytes chunk_;               // the body of the chunk being read
  Bytes decoded_;             // data of the last data chunk, handed out from decodedBegin_
  std::size_t decodedBegin_ = 0;
  std::size_t decodedEnd_ = 0;
  bool sawIdentifier_ = false;
  error_code readFailure_;  // a final failure; every later read gives it again

  // Writer state, touched only by the one write in progress. A failure sticks: a chunk may
  // have been cut short on the wire.
  Strand writeStrand_;
  Bytes encoded_;
  bool wroteIdentifier_ = false;
  mutable std::mutex writeFailureMu_;  // Close reports the failure from any thread
  error_code writeFailure_;
};

}  // namespace vex
