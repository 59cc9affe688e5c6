// Snappy-framed streams: chunked writes that flush at once, and a chunk reader.
#include "relay/snappy_conn.hpp"

#include "common/engine.hpp"
#include "relay/snappy_framing.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace vex {

namespace framing = snappy_framing;

std::shared_ptr<SnappyConn> SnappyConn::New(StreamPtr next) {
  return std::make_shared<SnappyConn>(Private{}, std::move(next));
}

SnappyConn::SnappyConn(Private, StreamPtr next)
    : next_(std::move(next)),
      readStrand_(asio::make_strand(next_->get_executor())),
      writeStrand_(asio::make_strand(next_->get_executor())) {}

template <class Operation>
void SnappyConn::run(Strand& strand, Operation operation, IoHandler handler) {
  if (closed_) return complete(std::move(handler), make_error_code(errc::closed), 0);
  auto slot = asio::get_associated_cancellation_slot(handler);
  auto done = [h = std::move(handler)](std::exception_ptr failure, IoResult result) mutable {
    if (failure) onTaskEnd(failure);
    complete(std::move(h), result.err.code(), result.n);
  };
  // Bound to the strand, so that a cancellation is delivered there and never runs beside
  // the operation's own code.
  asio::co_spawn(strand, std::move(operation),
                 asio::bind_cancellation_slot(slot, asio::bind_executor(strand, std::move(done))));
}

void SnappyConn::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  auto operation = [self = self(), buffer] { return self->read(buffer); };
  run(readStrand_, std::move(operation), std::move(handler));
}

void SnappyConn::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  auto operation = [self = self(), buffer] { return self->write(buffer); };
  run(writeStrand_, std::move(operation), std::move(handler));
}

void SnappyConn::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  initiateWrite(buffer, std::move(handler));
}

asio::awaitable<IoResult> SnappyConn::read(asio::mutable_buffer buffer) {
  if (buffer.size() == 0) co_return IoResult{};
  while (decodedBegin_ == decodedEnd_) {
    error_code ec = readFailure_;
    if (!ec) {
      ec = co_await readChunk();
      if (ec && isFinal(ec)) readFailure_ = ec;
    }
    if (ec) co_return IoResult{0, closed_ ? Error(errc::closed) : Error(ec)};
  }
  const std::size_t n = std::min(buffer.size(), decodedEnd_ - decodedBegin_);
  std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(decodedBegin_), n,
              static_cast<std::uint8_t*>(buffer.data()));
  decodedBegin_ += n;
  co_return IoResult{n, {}};
}

bool SnappyConn::isFinal(const error_code& ec) {
  return ec.category() == framing::framingCategory() || ec == eofCode() ||
         ec == make_error_code(errc::unexpected_eof);
}

// Reads chunks until one that carries data (which may be empty) or a failure. The position
// inside the chunk being read is kept across calls, so a read cut short by a deadline or a
// cancellation goes on where it stopped.
asio::awaitable<error_code> SnappyConn::readChunk() {
  chunk_.resize(framing::MaxEncodedChunkLen());
  decoded_.resize(framing::kMaxChunkData);
  for (;;) {
    if (headerHave_ < headerBytes_.size()) {
      auto [n, err] = co_await ReadFull(*next_, asio::buffer(headerBytes_.data() + headerHave_,
                                                             headerBytes_.size() - headerHave_));
      headerHave_ += n;
      // A stream may end between chunks; inside one it was cut short.
      if (err.IsEof() && headerHave_ > 0) co_return make_error_code(errc::unexpected_eof);
      if (err) co_return err.code();
      header_ = framing::ParseChunkHeader(headerBytes_);
      bodyHave_ = 0;
      if (!sawIdentifier_ && header_.type != framing::kStreamIdentifierChunk) {
        co_return make_error_code(framing::framing_errc::missing_identifier);
      }
      if (error_code bad = framing::CheckChunk(header_)) co_return bad;
    }

    // Data and identifier chunks fit the buffer whole (CheckChunk saw to that); skippable
    // ones can be as long as a 3-byte length allows and are read through it in pieces.
    const bool isData =
        header_.type == framing::kCompressedChunk || header_.type == framing::kUncompressedChunk;
    const bool keep = isData || header_.type == framing::kStreamIdentifierChunk;
    while (bodyHave_ < header_.length) {
      const std::size_t offset = keep ? bodyHave_ : bodyHave_ % chunk_.size();
      const std::size_t piece = std::min(header_.length - bodyHave_, chunk_.size() - offset);
      auto [n, err] = co_await ReadFull(*next_, asio::buffer(chunk_.data() + offset, piece));
      bodyHave_ += n;
      if (err.IsEof()) co_return make_error_code(errc::unexpected_eof);
      if (err) co_return err.code();
    }
    headerHave_ = 0;  // the next call starts a new chunk
    const auto body = std::span<const std::uint8_t>(chunk_).first(keep ? header_.length : 0);

    if (header_.type == framing::kStreamIdentifierChunk) {
      if (!std::equal(body.begin(), body.end(),
                      framing::kStreamIdentifier.begin() + framing::kChunkHeaderLen)) {
        co_return make_error_code(framing::framing_errc::bad_identifier);
      }
      sawIdentifier_ = true;
      continue;
    }
    if (!isData) continue;

    std::size_t decoded = 0;
    if (error_code bad = framing::DecodeDataChunk(header_.type, body, decoded_, decoded)) {
      co_return bad;
    }
    decodedBegin_ = 0;
    decodedEnd_ = decoded;
    co_return error_code();
  }
}

asio::awaitable<IoResult> SnappyConn::write(asio::const_buffer buffer) {
  const auto* data = static_cast<const std::uint8_t*>(buffer.data());
  std::size_t taken = 0;
  while (taken < buffer.size()) {
    if (closed_) co_return IoResult{taken, errc::closed};
    if (error_code failure = writeFailure()) co_return IoResult{taken, failure};
    const std::size_t piece = std::min(buffer.size() - taken, framing::kMaxChunkData);
    encoded_.clear();
    if (!wroteIdentifier_) {
      encoded_.assign(framing::kStreamIdentifier.begin(), framing::kStreamIdentifier.end());
    }
    framing::AppendDataChunk(std::span(data + taken, piece), encoded_);
    auto [ec, n] = co_await next_->async_write_all(asio::buffer(encoded_),
                                                   asio::as_tuple(asio::use_awaitable));
    if (ec) {
      std::lock_guard lock(writeFailureMu_);
      writeFailure_ = ec;
      continue;
    }
    wroteIdentifier_ = true;
    taken += piece;
  }
  co_return IoResult{taken, {}};
}

error_code SnappyConn::writeFailure() const {
  std::lock_guard lock(writeFailureMu_);
  return writeFailure_;
}

Error SnappyConn::CloseAndReport() {
  const bool wasClosed = closed_.exchange(true);
  // Every write has already left, so flushing has nothing to send: it can only fail with
  // the writer's earlier failure, or because the writer was closed before.
  Error flushFailure;
  if (error_code failure = writeFailure()) {
    flushFailure = failure;
  } else if (wasClosed) {
    flushFailure = Error::Message("snappy writer is closed");
  }
  Error closeFailure;
  if (wasClosed) {
    closeFailure = errc::closed;
  } else {
    next_->Close();
  }
  if (flushFailure && closeFailure) {
    return Error::Message(flushFailure.message() + closeFailure.message());
  }
  return flushFailure ? flushFailure : closeFailure;
}

}  // namespace vex
