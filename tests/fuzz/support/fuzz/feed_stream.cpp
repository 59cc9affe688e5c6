// The fuzz input as a stream.
#include "fuzz/feed_stream.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <cstring>

namespace vex::fuzz {

// Plays a private copy of the input back to readers in pieces and counts what writers send. Reads
// advance a shared offset under the mutex, and Close makes later reads and writes fail. splitInput
// supplies the piece limit and the bytes that New takes.
std::shared_ptr<FeedStream> FeedStream::New(asio::any_io_executor executor,
                                            std::span<const std::uint8_t> input,
                                            std::size_t maxPiece) {
  return std::make_shared<FeedStream>(Private{}, std::move(executor), input, maxPiece);
}

// A limit of 0 is raised to 1, as reads would otherwise succeed with no bytes and never reach the
// end.
FeedStream::FeedStream(Private, asio::any_io_executor executor, std::span<const std::uint8_t> input,
                       std::size_t maxPiece)
    : executor_(std::move(executor)),
      input_(input.begin(), input.end()),
      maxPiece_(std::max<std::size_t>(maxPiece, 1)) {}

void FeedStream::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

void FeedStream::initiateRead(asio::mutable_buffer buffer, IoHandler handler) {
  std::lock_guard lock(mu_);
  if (closed_) return complete(std::move(handler), make_error_code(errc::closed), 0);
  if (buffer.size() == 0) return complete(std::move(handler), {}, 0);
  if (offset_ == input_.size()) return complete(std::move(handler), eofCode(), 0);
  // With 10 bytes left, a piece limit of 4 and a 1024-byte buffer, reads return 4, 4 and 2 bytes,
  // and the next one gets end of stream.
  const std::size_t n = std::min({buffer.size(), input_.size() - offset_, maxPiece_});
  std::memcpy(buffer.data(), input_.data() + offset_, n);
  offset_ += n;
  complete(std::move(handler), {}, n);
}

void FeedStream::initiateWrite(asio::const_buffer buffer, IoHandler handler) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return complete(std::move(handler), make_error_code(errc::closed), 0);
  }
  written_ += buffer.size();
  complete(std::move(handler), {}, buffer.size());
}

void FeedStream::initiateWriteAll(asio::const_buffer buffer, IoHandler handler) {
  initiateWrite(buffer, std::move(handler));
}

SplitInput splitInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  // A first byte of 0 gives pieces of 1 byte and 255 gives 256; the span still points into data.
  return {static_cast<std::size_t>(data[0]) + 1, {data + 1, size - 1}};
}

}  // namespace vex::fuzz
