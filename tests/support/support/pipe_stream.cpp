// In-memory stream pairs.
#include "support/pipe_stream.hpp"

#include <algorithm>

namespace vex::test {

// One direction of the pair: bytes in flight and at most one waiting reader.
struct PipeStream::Channel {
  // Guards the fields below, which both ends reach: one as writer, the other as reader.
  std::mutex mu;
  std::deque<std::uint8_t> data;
  bool ended = false;       // the writer closed: end of stream after the data
  bool readerGone = false;  // the reader closed: writes fail
  // The waiting read's buffer, or none for a wait for readability.
  std::optional<std::pair<std::optional<asio::mutable_buffer>, IoHandler>> waiting;

  // Completes the waiting read if it can be (complete() only queues, so this is safe with
  // `mu` held).
  void serveLocked() {
    // With nothing buffered and both sides open, the read stays in its slot until a write or a
    // close calls this again.
    if (!waiting || (data.empty() && !ended && !readerGone)) return;
    auto [buffer, handler] = std::move(*waiting);
    // The slot is emptied before completion, leaving it free for the next read.
    waiting.reset();
    // The order of these checks matters: the reader's own close wins over buffered data, and
    // buffered data goes out before end of stream.
    if (readerGone) return complete(std::move(handler), make_error_code(errc::closed), 0);
    // A readability wait takes no bytes. End of stream also counts as readable, and ReadNow() then
    // reports it.
    if (!buffer) return complete(std::move(handler), {}, 0);
    if (data.empty()) return complete(std::move(handler), eofCode(), 0);
    // A read takes what fits: with 10 bytes buffered and room for 4, it gets 4 and leaves 6.
    const std::size_t n = std::min(buffer->size(), data.size());
    std::copy_n(data.begin(), n, static_cast<std::uint8_t*>(buffer->data()));
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    complete(std::move(handler), {}, n);
  }
};

std::pair<std::shared_ptr<PipeStream>, std::shared_ptr<PipeStream>> PipeStream::Pair(
    asio::any_io_executor executor, bool waitsReadable) {
  auto aToB = std::make_shared<Channel>();
  auto bToA = std::make_shared<Channel>();
  // The channels are crossed: what the first end writes to aToB is the second end's inbound.
  return {std::make_shared<PipeStream>(Private{}, executor, bToA, aToB, waitsReadable),
          std::make_shared<PipeStream>(Private{}, executor, aToB, bToA, waitsReadable)};
}

PipeStream::PipeStream(Private, asio::any_io_executor executor, std::shared_ptr<Channel> inbound,
                       std::shared_ptr<Channel> outbound, bool waitsReadable)
    : executor_(std::move(executor)),
      inbound_(std::move(inbound)),
      outbound_(std::move(outbound)),
      waitsReadable_(waitsReadable) {}

std::vector<Bytes> PipeStream::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

void PipeStream::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  // An empty read completes at once instead of waiting for data it could not take.
  if (buffer.size() == 0) return complete(std::move(handler), {}, 0);
  std::lock_guard lock(inbound_->mu);
  // emplace replaces whatever is waiting, so a caller must keep to one pending read or wait per
  // end.
  inbound_->waiting.emplace(buffer, std::move(handler));
  inbound_->serveLocked();
}

IoResult PipeStream::ReadNow(asio::mutable_buffer buffer) {
  // Without readability waits this reports would_block even when bytes are buffered; such a reader
  // must use the asynchronous read.
  if (!waitsReadable_) return IoResult{0, Error(asio::error::would_block)};
  std::lock_guard lock(inbound_->mu);
  if (inbound_->readerGone) return IoResult{0, Error(make_error_code(errc::closed))};
  if (inbound_->data.empty()) {
    return IoResult{0, Error(inbound_->ended ? eofCode() : asio::error::would_block)};
  }
  const std::size_t n = std::min(buffer.size(), inbound_->data.size());
  std::copy_n(inbound_->data.begin(), n, static_cast<std::uint8_t*>(buffer.data()));
  inbound_->data.erase(inbound_->data.begin(),
                       inbound_->data.begin() + static_cast<std::ptrdiff_t>(n));
  return IoResult{n, Error()};
}

void PipeStream::initiateWaitReadable(IoHandler handler) {
  // Completing here does not mean data has arrived; the read that follows does the waiting.
  if (!waitsReadable_) return complete(std::move(handler), {}, 0);
  std::lock_guard lock(inbound_->mu);
  inbound_->waiting.emplace(std::nullopt, std::move(handler));
  inbound_->serveLocked();
}

void PipeStream::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  // The channel has no size limit, so a plain write is never partial and both kinds share one
  // path.
  write(buffer, std::move(handler));
}

void PipeStream::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  write(buffer, std::move(handler));
}

void PipeStream::write(asio::const_buffer buffer, IoHandler handler) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer.data());
  {
    std::lock_guard lock(mu_);
    if (closed_) return complete(std::move(handler), make_error_code(errc::closed), 0);
    // Recorded before the peer's state is known, so a write that fails below still shows in
    // writes(); one after this end's Close() does not.
    writes_.emplace_back(bytes, bytes + buffer.size());
  }
  std::lock_guard lock(outbound_->mu);
  if (outbound_->readerGone || outbound_->ended) {
    return complete(std::move(handler), make_error_code(errc::closed), 0);
  }
  // The bytes are copied into the channel, so the caller's buffer is not needed once this returns.
  outbound_->data.insert(outbound_->data.end(), bytes, bytes + buffer.size());
  outbound_->serveLocked();
  complete(std::move(handler), {}, buffer.size());
}

void PipeStream::CloseWrite() {
  std::lock_guard lock(outbound_->mu);
  outbound_->ended = true;
  outbound_->serveLocked();
}

void PipeStream::Close() {
  {
    std::lock_guard lock(mu_);
    // A second Close() does nothing.
    if (closed_) return;
    closed_ = true;
  }
  // CloseWrite() releases the outbound lock before the inbound one is taken. Two ends closing at
  // once therefore never hold one lock while waiting for the other.
  CloseWrite();
  std::lock_guard lock(inbound_->mu);
  // Makes the peer's later writes fail and completes this end's pending read with the closed
  // error.
  inbound_->readerGone = true;
  inbound_->serveLocked();
}

}  // namespace vex::test
