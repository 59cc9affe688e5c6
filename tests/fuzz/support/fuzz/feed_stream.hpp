// A Stream for fuzz targets: reads deliver a fixed input (at most `maxPiece` bytes per read,
// so that frames and records arrive split at every possible place), then end of stream;
// writes succeed and are counted but kept nowhere.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/stream.hpp"

#include <atomic>
#include <mutex>

namespace vex::fuzz {

class FeedStream final : public Stream {
  struct Private {};

 public:
  static std::shared_ptr<FeedStream> New(asio::any_io_executor executor,
                                         std::span<const std::uint8_t> input, std::size_t maxPiece);
  FeedStream(Private, asio::any_io_executor executor, std::span<const std::uint8_t> input,
             std::size_t maxPiece);

  std::size_t bytesWritten() const noexcept { return written_.load(); }

  executor_type get_executor() override { return executor_; }
  void Close() override;
  NetAddr LocalAddr() const override { return {}; }
  NetAddr RemoteAddr() const override { return {}; }
  void SetReadDeadline(Deadline) override {}
  void SetWriteDeadline(Deadline) override {}

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override;
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override;
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override;

 private:
  asio::any_io_executor executor_;
  std::mutex mu_;
  Bytes input_;
  std::size_t offset_ = 0;
  const std::size_t maxPiece_;
  bool closed_ = false;
  std::atomic<std::size_t> written_{0};
};

// The first input byte chooses the largest read (1 to 256 bytes); the rest is the stream.
struct SplitInput {
  std::size_t maxPiece = 1;
  std::span<const std::uint8_t> bytes;
};
SplitInput splitInput(const std::uint8_t* data, std::size_t size);

}  // namespace vex::fuzz
